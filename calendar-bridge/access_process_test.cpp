// "authorize", "list" and "configure" end to end against the stand-in store.
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_run_fake.h"

namespace orbelix::calendar::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orbelix::testing::readFile;
using orbelix::testing::writeFile;

const std::string kConfigured = R"({"data":{"configured":true},"ok":true})";

struct AccessProcessTest : BridgeTest {
  AccessProcessTest() : db(database()) {
    db.setSetting("authorization", "3");
    local = db.sourceOfType(kSourceLocal);
    calendar = db.defaultCalendarId();
    db.addSource("S-ICLOUD", "iCloud", kSourceCalDAV);
    db.addCalendar("C-ICLOUD", "Работа", "S-ICLOUD");
  }
  std::string configure(const json& calendarIds, const std::string& sourceId) {
    return request(json{{"action", "configure"}, {"calendarIds", calendarIds}, {"sourceId", sourceId}}.dump());
  }
  std::vector<CalendarRow> workCalendars() { return db.calendarsTitled("Orbelix"); }
  std::string storedTarget() { return json::parse(readFile(selectionFile()))["targetId"]; }

  StoreDb db;
  std::string local;
  std::string calendar;
};

TEST_F(AccessProcessTest, AuthorizeRepliesWithTheAnswer) {
  db.setSetting("authorization", "0");
  db.setSetting("access_answer", "error");
  EXPECT_EQ(request(R"({"action":"authorize"})"), kGeneric);
  db.setSetting("access_answer", "deny");
  EXPECT_EQ(request(R"({"action":"authorize"})"), R"({"data":{"authorized":false},"ok":true})");
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":false,"configured":false},"ok":true})");
  db.setSetting("authorization", "4");
  db.setSetting("access_answer", "grant");
  EXPECT_EQ(request(R"({"action":"authorize"})"), R"({"data":{"authorized":true},"ok":true})");
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":true,"configured":false},"ok":true})");
}

TEST_F(AccessProcessTest, ListShowsLocalAndICloudCalendarsOnly) {
  db.addSource("S-CALDAV", "icloud", kSourceCalDAV);
  db.addCalendar("C-CALDAV", "Other CalDAV", "S-CALDAV");
  for (int type : {kSourceExchange, kSourceSubscribed, kSourceBirthdays}) {
    db.addSource("S-" + std::to_string(type), "iCloud", type);
    db.addCalendar("C-" + std::to_string(type), "Hidden", "S-" + std::to_string(type));
  }
  db.addCalendar("C-RO", "Только чтение", "S-ICLOUD", false);
  db.addCalendar("C-ORPHAN", "No source", "S-NONE");
  EXPECT_EQ(request(R"({"action":"list"})"),
            R"({"data":{"calendars":[)"
            R"({"id":")" + calendar + R"(","kind":"local","source":"On My Mac","sourceId":")" + local +
                R"(","title":"Calendar","writable":true},)"
                R"({"id":"C-ICLOUD","kind":"icloud","source":"iCloud","sourceId":"S-ICLOUD","title":"Работа","writable":true},)"
                R"({"id":"C-RO","kind":"icloud","source":"iCloud","sourceId":"S-ICLOUD","title":"Только чтение","writable":false}]},"ok":true})");
}

TEST_F(AccessProcessTest, ReplyThatCannotBeEncodedBecomesTheGenericFailure) {
  db.exec("INSERT INTO calendars (id, title, source_id) VALUES ('C-BAD', CAST(X'D0' AS TEXT), '" + local + "')");
  EXPECT_EQ(request(R"({"action":"list"})"), kGeneric);
}

TEST_F(AccessProcessTest, ConfigureRefusals) {
  db.addSource("S-GOOGLE", "Google", kSourceCalDAV);
  db.addCalendar("C-GOOGLE", "Google", "S-GOOGLE");
  json thirtyOne = json::array();
  for (int i = 0; i < 31; ++i) thirtyOne.push_back(calendar);
  struct Case {
    std::string input;
    std::string reply;
  } cases[] = {
      {R"({"action":"configure","sourceId":")" + local + "\"}", failure("Выберите от 1 до 30 календарей")},
      {json{{"action", "configure"}, {"calendarIds", thirtyOne}, {"sourceId", local}}.dump(),
       failure("Выберите от 1 до 30 календарей")},
      {json{{"action", "configure"}, {"calendarIds", {calendar, 1}}, {"sourceId", local}}.dump(),
       failure("Выберите от 1 до 30 календарей")},
      {json{{"action", "configure"}, {"calendarIds", calendar}, {"sourceId", local}}.dump(),
       failure("Выберите от 1 до 30 календарей")},
      {json{{"action", "configure"}, {"calendarIds", {calendar}}}.dump(), failure("Неверное поле sourceId")},
      {json{{"action", "configure"}, {"calendarIds", {calendar}}, {"sourceId", "S-GOOGLE"}}.dump(),
       failure("Выберите iCloud или локальный календарь")},
      {json{{"action", "configure"}, {"calendarIds", {calendar, "C-GOOGLE"}}, {"sourceId", local}}.dump(),
       failure("Недоступный календарь")},
      {json{{"action", "configure"}, {"calendarIds", {"missing"}}, {"sourceId", local}}.dump(),
       failure("Недоступный календарь")},
  };
  for (const auto& c : cases) EXPECT_EQ(request(c.input), c.reply) << c.input;
  EXPECT_TRUE(workCalendars().empty());
  EXPECT_FALSE(fs::exists(selectionFile()));

  db.setSetting("authorization", "2");
  EXPECT_EQ(configure({calendar}, local), kNoAccess);
}

TEST_F(AccessProcessTest, ConfigureStoresTheSelectionAndReusesTheWorkCalendar) {
  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(i % 3 ? calendar : "C-ICLOUD");
  EXPECT_EQ(configure(thirty, local), kConfigured);
  auto work = workCalendars();
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(work[0].sourceId, local);
  EXPECT_EQ(readFile(selectionFile()), json({{"calendarIds", thirty}, {"targetId", work[0].id}}).dump());
  EXPECT_EQ(modeOf(selectionFile()), 0600u);

  // Same source again: the same work calendar, whatever it is called now.
  db.exec("UPDATE calendars SET title = 'Renamed' WHERE id = '" + work[0].id + "'");
  EXPECT_EQ(configure({calendar}, local), kConfigured);
  EXPECT_EQ(storedTarget(), work[0].id);
  EXPECT_EQ(db.allCalendars().size(), 3u);

  // Another source: a second work calendar there, the first left in place.
  EXPECT_EQ(configure({calendar}, "S-ICLOUD"), kConfigured);
  work = workCalendars();
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(work[0].sourceId, "S-ICLOUD");
  EXPECT_EQ(storedTarget(), work[0].id);
  EXPECT_EQ(db.calendarsTitled("Renamed").size(), 1u);

  // The stored work calendar deleted: a new one.
  db.deleteCalendar(work[0].id);
  EXPECT_EQ(configure({calendar}, "S-ICLOUD"), kConfigured);
  ASSERT_EQ(workCalendars().size(), 1u);
  EXPECT_NE(storedTarget(), work[0].id);
}

TEST_F(AccessProcessTest, ConfigureFailuresOfTheWorkCalendar) {
  db.setFault("save_calendar");
  EXPECT_EQ(configure({calendar}, local), kGeneric);
  EXPECT_TRUE(workCalendars().empty());
  EXPECT_FALSE(fs::exists(selectionFile()));
  db.clearFault("save_calendar");

  // A new read-only work calendar stays in the store; nothing is stored.
  db.setSetting("new_calendar_writable", "0");
  EXPECT_EQ(configure({calendar}, local), failure("Рабочий календарь доступен только для чтения"));
  EXPECT_EQ(workCalendars().size(), 1u);
  EXPECT_FALSE(fs::exists(selectionFile()));
  db.clearSetting("new_calendar_writable");

  // A reused one that has become read-only is not replaced.
  EXPECT_EQ(configure({calendar}, "S-ICLOUD"), kConfigured);
  const std::string before = readFile(selectionFile());
  db.setCalendarWritable(storedTarget(), false);
  EXPECT_EQ(configure({"C-ICLOUD"}, "S-ICLOUD"), failure("Рабочий календарь доступен только для чтения"));
  EXPECT_EQ(workCalendars().size(), 2u);
  EXPECT_EQ(readFile(selectionFile()), before);
}

TEST_F(AccessProcessTest, ConfigureWriteErrorKeepsTheCreatedCalendar) {
  fs::create_directories(selectionFile());  // a directory in the way of the document
  EXPECT_EQ(configure({calendar}, local), kGeneric);
  EXPECT_EQ(workCalendars().size(), 1u);
  EXPECT_TRUE(fs::is_directory(selectionFile()));
}

}  // namespace
}  // namespace orbelix::calendar::e2e

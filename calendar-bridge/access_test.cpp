#include "access.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "calendar_store_fake.h"
#include "child_process.h"
#include "reply.h"

namespace orbelix::calendar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orbelix::testing::readFile;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.message;
  } catch (...) {
    return "(other error)";
  }
  return "(no failure)";
}

struct AccessTest : ::testing::Test {
  AccessTest() {
    fake.addSource("L", "On My Mac", kSourceLocal);
    fake.addSource("I", "iCloud", kSourceCalDAV);
    fake.addSource("G", "Google", kSourceCalDAV);
    fake.addSource("i", "icloud", kSourceCalDAV);
    fake.addSource("X", "Exchange", kSourceExchange);
    fake.addSource("S", "Holidays", kSourceSubscribed);
    fake.addSource("B", "Birthdays", kSourceBirthdays);
    fake.addCalendar("cal-L", "Дом", "L");
    fake.addCalendar("cal-G", "Google", "G");
    fake.addCalendar("cal-I", "iCloud calendar", "I");
    fake.addCalendar("ro-L", "Read only", "L", false);
    fake.addCalendar("cal-i", "lower", "i");
    fake.addCalendar("cal-X", "Exchange", "X");
    fake.addCalendar("cal-S", "Holidays", "S");
    fake.addCalendar("cal-B", "Birthdays", "B");
  }
  json configure(json request) {
    request["action"] = "configure";
    return configureAction(request, fake, dir.path());
  }
  std::size_t created() const {
    return std::count_if(fake.calls.begin(), fake.calls.end(),
                         [](const std::string& c) { return c == "createCalendar:Orbelix"; });
  }
  FakeCalendarStore fake;
  TempDir dir;
};

TEST_F(AccessTest, OnlyLocalAndTheICloudSourceAreAllowed) {
  EXPECT_TRUE(allowed(Source{"L", "anything", kSourceLocal}));
  EXPECT_TRUE(allowed(Source{"I", "iCloud", kSourceCalDAV}));
  EXPECT_FALSE(allowed(Source{"i", "icloud", kSourceCalDAV}));
  EXPECT_FALSE(allowed(Source{"i", "iCloud ", kSourceCalDAV}));
  EXPECT_FALSE(allowed(Source{"G", "Google", kSourceCalDAV}));
  for (int type : {kSourceExchange, kSourceMobileMe, kSourceSubscribed, kSourceBirthdays})
    EXPECT_FALSE(allowed(Source{"x", "iCloud", type})) << type;
}

TEST_F(AccessTest, OnlyFullAccessCounts) {
  for (int status = 0; status <= 4; ++status) {
    fake.status = status;
    EXPECT_EQ(authorized(fake), status == kAuthorizationFullAccess) << status;
    EXPECT_EQ(failureOf([&] { requireAccess(fake); }),
              status == kAuthorizationFullAccess ? "(no failure)"
                                                 : "Разрешите Orbelix доступ к календарю в настройках macOS")
        << status;
  }
}

TEST_F(AccessTest, StatusReadsOnlyTheAuthorizationAndThePresenceOfTheSelection) {
  fake.status = kAuthorizationWriteOnly;
  EXPECT_EQ(statusAction(fake, dir.path()), json({{"authorized", false}, {"configured", false}}));
  fake.status = kAuthorizationFullAccess;
  writeFile(dir.file("selection.json"), "not json");
  EXPECT_EQ(statusAction(fake, dir.path()), json({{"authorized", true}, {"configured", true}}));
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"authorizationStatus", "authorizationStatus"}));
}

TEST_F(AccessTest, AuthorizeWaitsForTheAnswer) {
  fake.status = kAuthorizationDenied;  // not consulted: the platform decides
  EXPECT_EQ(authorizeAction(fake), json({{"authorized", true}}));
  fake.accessGranted = false;
  EXPECT_EQ(authorizeAction(fake), json({{"authorized", false}}));
  fake.accessError = true;
  EXPECT_THROW(authorizeAction(fake), StoreError);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"requestAccess", "requestAccess", "requestAccess"}));
}

TEST_F(AccessTest, ListKeepsAllowedSourcesInStoreOrder) {
  EXPECT_EQ(listAction(fake).dump(),
            R"({"calendars":[)"
            R"({"id":"cal-L","kind":"local","source":"On My Mac","sourceId":"L","title":"Дом","writable":true},)"
            R"({"id":"cal-I","kind":"icloud","source":"iCloud","sourceId":"I","title":"iCloud calendar","writable":true},)"
            R"({"id":"ro-L","kind":"local","source":"On My Mac","sourceId":"L","title":"Read only","writable":false}]})");
  fake.calendarList.clear();
  EXPECT_EQ(listAction(fake).dump(), R"({"calendars":[]})");
}

TEST_F(AccessTest, CalendarsResolvesEachIdentifierOnce) {
  auto resolved = calendars(fake, Configuration{{"cal-I", "cal-L", "cal-I"}, "cal-L"});
  std::vector<std::string> ids;
  for (const auto& c : resolved) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"cal-I", "cal-L"}));

  for (const Configuration& bad : {Configuration{{"cal-L"}, "gone"}, Configuration{{"cal-L", "gone"}, "cal-L"},
                                   Configuration{{"cal-G"}, "cal-L"}, Configuration{{"cal-L"}, "cal-i"}}) {
    EXPECT_EQ(failureOf([&] { calendars(fake, bad); }), "Выбранный календарь недоступен. Проверьте подключение")
        << bad.targetId;
  }
}

TEST_F(AccessTest, ConfigureRefusalsInTheirOrder) {
  json thirtyOne = json::array();
  for (int i = 0; i < 31; ++i) thirtyOne.push_back("cal-L");
  struct Case {
    json request;
    const char* message;
  } cases[] = {
      {{{"sourceId", "L"}}, "Выберите от 1 до 30 календарей"},
      {{{"calendarIds", "cal-L"}, {"sourceId", "L"}}, "Выберите от 1 до 30 календарей"},
      {{{"calendarIds", json::array()}, {"sourceId", "L"}}, "Выберите от 1 до 30 календарей"},
      {{{"calendarIds", thirtyOne}, {"sourceId", "L"}}, "Выберите от 1 до 30 календарей"},
      {{{"calendarIds", {"cal-L", 7}}, {"sourceId", "L"}}, "Выберите от 1 до 30 календарей"},
      {{{"calendarIds", nullptr}}, "Выберите от 1 до 30 календарей"},  // before sourceId
      {{{"calendarIds", {"cal-L"}}}, "Неверное поле sourceId"},
      {{{"calendarIds", {"cal-L"}}, {"sourceId", ""}}, "Неверное поле sourceId"},
      {{{"calendarIds", {"gone"}}, {"sourceId", 2}}, "Неверное поле sourceId"},
      {{{"calendarIds", {"cal-L"}}, {"sourceId", "G"}}, "Выберите iCloud или локальный календарь"},
      {{{"calendarIds", {"cal-L"}}, {"sourceId", "i"}}, "Выберите iCloud или локальный календарь"},
      {{{"calendarIds", {"cal-L"}}, {"sourceId", "X"}}, "Выберите iCloud или локальный календарь"},
      {{{"calendarIds", {"gone"}}, {"sourceId", "nope"}}, "Выберите iCloud или локальный календарь"},
      {{{"calendarIds", {"cal-L", "gone"}}, {"sourceId", "L"}}, "Недоступный календарь"},
      {{{"calendarIds", {"cal-G"}}, {"sourceId", "L"}}, "Недоступный календарь"},
      {{{"calendarIds", {"cal-B"}}, {"sourceId", "I"}}, "Недоступный календарь"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { configure(c.request); }), c.message) << c.request.dump();
  }
  EXPECT_EQ(created(), 0u);
  EXPECT_FALSE(fs::exists(dir.file("selection.json")));
}

TEST_F(AccessTest, ConfigureWithoutSourcesRefusesTheSource) {
  fake.sourceList.clear();
  EXPECT_EQ(failureOf([&] { configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}}); }),
            "Выберите iCloud или локальный календарь");
}

TEST_F(AccessTest, ConfigureCreatesThenReusesTheWorkCalendarPerSource) {
  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(i % 2 ? "cal-I" : "ro-L");  // other source, read-only: fine
  EXPECT_EQ(configure({{"calendarIds", thirty}, {"sourceId", "L"}}), json({{"configured", true}}));
  ASSERT_EQ(created(), 1u);
  const Calendar& work = fake.calendarList.back();
  EXPECT_EQ(work.title, "Orbelix");
  EXPECT_EQ(work.source.id, "L");
  EXPECT_EQ(readFile(dir.file("selection.json")),
            json({{"calendarIds", thirty}, {"targetId", work.id}}).dump());

  // Same source: reused unchanged, whatever its title has become.
  fake.calendarList.back().title = "Renamed";
  configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}});
  EXPECT_EQ(created(), 1u);
  EXPECT_EQ(readConfig(dir.path()).targetId, work.id);

  // Another source: a new one there; the old one stays in the store.
  configure({{"calendarIds", {"cal-L"}}, {"sourceId", "I"}});
  EXPECT_EQ(created(), 2u);
  const std::string icloudWork = readConfig(dir.path()).targetId;
  EXPECT_NE(icloudWork, work.id);
  EXPECT_EQ(fake.calendarList.back().source.id, "I");

  // The stored work calendar deleted: created again.
  fake.calendarList.pop_back();
  configure({{"calendarIds", {"cal-L"}}, {"sourceId", "I"}});
  EXPECT_EQ(created(), 3u);
  EXPECT_NE(readConfig(dir.path()).targetId, icloudWork);
}

// After a full sync of the store the stored work calendar's identifier finds
// nothing, while the calendar lives on under another one: then, and only
// then, the one writable "Orbelix" of the chosen source is taken again.
TEST_F(AccessTest, ConfigureTakesTheWorkCalendarBackByTitleOnlyWhenItsIdentifierIsGone) {
  const std::string lost = R"({"calendarIds":["cal-L"],"targetId":"lost"})";
  struct Added {
    const char* id;
    const char* title;
    const char* source;
    bool writable;
  };
  struct Case {
    const char* name;
    std::optional<std::string> selection;  // none: no selection.json
    std::vector<Added> more;               // added to the store
    const char* reused;                    // expected targetId, or nullptr: a new calendar
  } cases[] = {
      {"one writable Orbelix", lost, {{"o-L", "Orbelix", "L", true}}, "o-L"},
      {"beside a read-only one", lost, {{"ro-o", "Orbelix", "L", false}, {"o-L", "Orbelix", "L", true}}, "o-L"},
      {"none at all", lost, {}, nullptr},
      {"two of them", lost, {{"o-1", "Orbelix", "L", true}, {"o-2", "Orbelix", "L", true}}, nullptr},
      {"only a read-only one", lost, {{"ro-o", "Orbelix", "L", false}}, nullptr},
      {"only in another source", lost, {{"o-I", "Orbelix", "I", true}}, nullptr},
      {"another title", lost, {{"o-L", "orbelix", "L", true}, {"o-2", "Orbelix 2", "L", true}}, nullptr},
      {"no selection", std::nullopt, {{"o-L", "Orbelix", "L", true}}, nullptr},
      {"a selection without content", R"({"targetId":"lost"})", {{"o-L", "Orbelix", "L", true}}, nullptr},
      {"stored one alive in another source", R"({"calendarIds":["cal-L"],"targetId":"cal-I"})",
       {{"o-L", "Orbelix", "L", true}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    const auto before = fake.calendarList;
    for (const auto& added : c.more) fake.addCalendar(added.id, added.title, added.source, added.writable);
    fs::remove(dir.file("selection.json"));
    if (c.selection) writeFile(dir.file("selection.json"), *c.selection);

    EXPECT_EQ(configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}}), json({{"configured", true}}));
    const std::string target = readConfig(dir.path()).targetId;
    if (c.reused) {
      EXPECT_EQ(target, c.reused);
      EXPECT_EQ(created(), 0u);
    } else {
      EXPECT_EQ(created(), 1u);
      EXPECT_EQ(target, fake.calendarList.back().id);
      EXPECT_EQ(fake.calendarList.back().source.id, "L");
    }
    fake.calendarList = before;
  }
}

TEST_F(AccessTest, ConfigureTakesAnUnreadablePreviousSelectionAsNone) {
  writeFile(dir.file("selection.json"), R"({"targetId":"cal-L"})");
  configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}});
  EXPECT_EQ(created(), 1u);
  EXPECT_NE(readConfig(dir.path()).targetId, "cal-L");
}

TEST_F(AccessTest, ConfigureReusedReadOnlyWorkCalendarFails) {
  const std::string previous = R"({"calendarIds":["cal-L"],"targetId":"ro-L"})";
  writeFile(dir.file("selection.json"), previous);
  EXPECT_EQ(failureOf([&] { configure({{"calendarIds", {"cal-I"}}, {"sourceId", "L"}}); }),
            "Рабочий календарь доступен только для чтения");
  EXPECT_EQ(created(), 0u);  // not replaced
  EXPECT_EQ(readFile(dir.file("selection.json")), previous);
}

TEST_F(AccessTest, ConfigureKeepsACreatedWorkCalendarWhenALaterStepFails) {
  const auto before = fake.calendarList.size();
  fake.newCalendarsWritable = false;
  EXPECT_EQ(failureOf([&] { configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}}); }),
            "Рабочий календарь доступен только для чтения");
  EXPECT_EQ(fake.calendarList.size(), before + 1);

  fake.newCalendarsWritable = true;
  fs::create_directory(dir.file("selection.json"));  // the write cannot replace a directory
  EXPECT_EQ(failureOf([&] { configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}}); }), "(other error)");
  EXPECT_EQ(fake.calendarList.size(), before + 2);
  EXPECT_TRUE(fs::is_directory(dir.file("selection.json")));
}

TEST_F(AccessTest, ConfigureSaveErrorOfTheStoreIsNotAFailure) {
  fake.failCreateCalendar = true;
  EXPECT_THROW(configure({{"calendarIds", {"cal-L"}}, {"sourceId", "L"}}), StoreError);
  EXPECT_FALSE(fs::exists(dir.file("selection.json")));
}

}  // namespace
}  // namespace orbelix::calendar

// Finding a receipt's appointment after its identifier has changed: the
// decision, and "create" and "appendNotes" acting on what it finds, through
// the in-memory store.
#include "appointment.h"

#include <gtest/gtest.h>

#include <chrono>

#include "calendar_store_fake.h"
#include "child_process.h"
#include "create.h"
#include "fields.h"
#include "notes.h"
#include "reply.h"

namespace orbelix::calendar {
namespace {

using nlohmann::json;
using orbelix::testing::readFile;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

constexpr Millis kHour = 3'600'000;
constexpr Millis kDay = 24 * kHour;
const std::string kCreateId = "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
const std::string kAppendId = "6C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
const std::string kLink = "orbelix-calendar://command/" + kCreateId;
const std::string kTitle = "Интервью";
const std::string kChanged = "Ранее созданная встреча удалена или изменена. Проверьте её вручную";
const std::string kNotFound = "Рабочая встреча не найдена или перенесена в другой календарь";

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A work calendar, a selected one and one outside the selection; a confirmed
// create receipt naming "EVT-OLD", which the store no longer knows.
struct Moved : ::testing::Test {
  Moved() {
    fake.addSource("L", "On My Mac", kSourceLocal);
    for (const char* id : {"WORK", "SEL", "OTHER"}) fake.addCalendar(id, id, "L");
    resolved = {fake.calendarList[0], fake.calendarList[1]};
    writeFile(receiptFile(kCreateId), R"({"eventId":"EVT-OLD","fingerprint":"fp-1"})");
  }

  Event& add(const std::string& id, const std::string& calendarId, std::optional<std::string> url = kLink,
             Millis at = 0) {
    Event e;
    e.id = id;
    e.calendarId = calendarId;
    e.title = kTitle;
    e.start = at ? at : start;
    e.end = e.start + kHour;
    e.url = std::move(url);
    fake.events.push_back(e);
    return fake.events.back();
  }
  std::string receiptFile(const std::string& id) const { return dir.file(id + ".json"); }

  // The reply data, or the failure message.
  std::string create(const std::string& id = kCreateId, const std::string& title = kTitle) {
    const json request = {{"action", "create"}, {"id", id}, {"fingerprint", "fp-1"}, {"start", fields::iso(start)},
                          {"end", fields::iso(start + kHour)}, {"title", title}};
    return outcome([&] { return createAction(request, dir.path(), configuration, resolved, fake); });
  }
  std::string append(const std::string& notes = "Сильный") {
    const json request = {{"action", "appendNotes"}, {"id", kAppendId}, {"targetCommandId", kCreateId},
                          {"fingerprint", "nfp-1"}, {"notes", notes}};
    return outcome([&] { return appendNotesAction(request, dir.path(), configuration, fake); });
  }
  template <typename Action>
  std::string outcome(Action action) {
    try {
      return action().dump();
    } catch (...) {
      return messageOf(std::current_exception());
    }
  }
  int saves() const {
    return static_cast<int>(std::count_if(fake.calls.begin(), fake.calls.end(),
                                          [](const std::string& c) { return c.rfind("saveEvent:", 0) == 0; }));
  }

  FakeCalendarStore fake;
  std::vector<Calendar> resolved;
  Configuration configuration{{"SEL"}, "WORK"};
  TempDir dir;
  Millis start = (now() / kHour + 48) * kHour;
};

TEST_F(Moved, OnlyOneLinkedEventInTheSearchIsTaken) {
  struct Linked {
    std::string id, calendarId;
    std::optional<std::string> url;
    Millis at;  // 0: the appointment's own start
  };
  struct Case {
    const char* name;
    std::vector<Linked> events;
    std::optional<std::string> found;
  };
  const Millis t = (now() / kHour + 48) * kHour;
  const std::string upper = "orbelix-calendar://command/3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B";
  const Case cases[] = {
      {"the identifier still finds it (link unsearched)", {{"EVT-OLD", "OTHER", std::nullopt, 0}}, "EVT-OLD"},
      {"one linked event", {{"EVT-NEW", "WORK", kLink, 0}}, "EVT-NEW"},
      {"one linked event in a selected calendar", {{"EVT-NEW", "SEL", kLink, 0}}, "EVT-NEW"},
      {"one linked event touching the range", {{"EVT-NEW", "WORK", kLink, t + kHour}}, "EVT-NEW"},
      {"no link", {{"EVT-NEW", "WORK", std::nullopt, 0}}, std::nullopt},
      {"two linked events", {{"EVT-A", "WORK", kLink, 0}, {"EVT-B", "SEL", kLink, 0}}, std::nullopt},
      {"linked, outside the calendars searched", {{"EVT-NEW", "OTHER", kLink, 0}}, std::nullopt},
      {"linked, outside the range", {{"EVT-NEW", "WORK", kLink, t + 2 * kHour}}, std::nullopt},
      {"the link of the id in the other case", {{"EVT-NEW", "WORK", upper, 0}}, std::nullopt},
      {"the link with one more character", {{"EVT-NEW", "WORK", kLink + "0", 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.events.clear();
    fake.calls.clear();
    for (const Linked& e : c.events) add(e.id, e.calendarId, e.url, e.at);
    const std::optional<Event> found = lookUpAppointment(fake, "EVT-OLD", kLink, t, t + kHour, resolved);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found);
    const bool searched = std::count(fake.calls.begin(), fake.calls.end(), "eventsWithURL:" + kLink) == 1;
    EXPECT_EQ(searched, c.events[0].id != "EVT-OLD");
  }
}

TEST_F(Moved, RepeatedCreateAcceptsTheLinkedEventAndKeepsTheReceipt) {
  add("EVT-NEW", "WORK");
  EXPECT_EQ(create(), R"({"eventId":"EVT-OLD"})");
  ASSERT_TRUE(fake.lastURLSearch);
  EXPECT_EQ(fake.lastURLSearch->url, kLink);
  EXPECT_EQ(fake.lastURLSearch->start, start);
  EXPECT_EQ(fake.lastURLSearch->end, start + kHour);
  EXPECT_EQ(fake.lastURLSearch->calendarIds, (std::vector<std::string>{"WORK", "SEL"}));
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(fake.events.size(), 1u);
  EXPECT_EQ(readFile(receiptFile(kCreateId)), R"({"eventId":"EVT-OLD","fingerprint":"fp-1"})");

  // Every other check applies to it: title, times.
  EXPECT_EQ(create(kCreateId, "Другое"), kChanged);
  fake.events[0].start += 60'000;
  EXPECT_EQ(create(), kChanged);
  // A receipt under the id in the other case (one file on a case-blind
  // disk) finds no event with the link of that case.
  fake.events[0].start = start;
  const std::string upper = "3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B";
  writeFile(receiptFile(upper), R"({"eventId":"EVT-OLD","fingerprint":"fp-1"})");
  EXPECT_EQ(create(upper), kChanged);
  EXPECT_EQ(saves(), 0);
}

TEST_F(Moved, AppendWritesToTheLinkedEventUnderTheReceiptsIdentifier) {
  add("EVT-NEW", "WORK");
  EXPECT_EQ(append(), R"({"eventId":"EVT-OLD"})");
  EXPECT_EQ(fake.events[0].notes, "Сильный");
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "saveEvent:EVT-NEW"), 1);
  EXPECT_EQ(fake.calls.back(), "eventWithIdentifier:EVT-NEW");  // the read-back
  EXPECT_EQ(readFile(receiptFile(kAppendId)), R"({"eventId":"EVT-OLD","expectedNotes":"Сильный","fingerprint":"nfp-1"})");
  ASSERT_TRUE(fake.lastURLSearch);
  EXPECT_EQ(fake.lastURLSearch->calendarIds, std::vector<std::string>{"WORK"});
  const Millis at = now();
  EXPECT_NEAR(static_cast<double>(fake.lastURLSearch->start), static_cast<double>(at - 730 * kDay), 60'000.0);
  EXPECT_NEAR(static_cast<double>(fake.lastURLSearch->end), static_cast<double>(at + 730 * kDay), 60'000.0);

  // Repeated, and again after one more change: the receipt still matches.
  EXPECT_EQ(append(), R"({"eventId":"EVT-OLD"})");
  fake.events[0].id = "EVT-NEWER";
  EXPECT_EQ(append(), R"({"eventId":"EVT-OLD"})");
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(fake.events[0].notes, "Сильный");
}

TEST_F(Moved, AppendAppliesItsChecksAndWindowToTheLinkedEvent) {
  const Millis at = now();
  struct Case {
    const char* name;
    std::string calendarId;
    Millis start;
    bool writable;
    std::string reply;
  };
  const Case cases[] = {
      {"in the work calendar, 729 days ahead", "WORK", at + 729 * kDay, true, R"({"eventId":"EVT-OLD"})"},
      {"in the work calendar, 729 days ago", "WORK", at - 729 * kDay, true, R"({"eventId":"EVT-OLD"})"},
      {"731 days ahead", "WORK", at + 731 * kDay, true, kNotFound},
      {"731 days ago", "WORK", at - 731 * kDay - kHour, true, kNotFound},
      {"in a selected calendar", "SEL", at + kDay, true, kNotFound},
      {"in a read-only work calendar", "WORK", at + kDay, false, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.events.clear();
    fake.calls.clear();
    std::filesystem::remove(receiptFile(kAppendId));
    fake.calendarList[0].writable = c.writable;
    add("EVT-NEW", c.calendarId, kLink, c.start);
    EXPECT_EQ(append(), c.reply);
    EXPECT_EQ(saves(), c.reply == kNotFound ? 0 : 1);
  }
}

}  // namespace
}  // namespace orbelix::calendar

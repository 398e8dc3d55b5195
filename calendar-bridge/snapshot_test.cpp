#include "snapshot.h"

#include <gtest/gtest.h>

#include <regex>

#include "calendar_store_fake.h"
#include "fields.h"
#include "reply.h"

namespace orbelix::calendar {
namespace {

Millis at(const char* time) {
  const nlohmann::json value = time;
  return fields::instant(&value);
}

struct SnapshotTest : ::testing::Test {
  SnapshotTest() {
    store.addSource("S", "On My Mac", kSourceLocal);
    work = store.addCalendar("WORK", "Orbelix", "S");
    other = store.addCalendar("OTHER", "Home", "S");
    store.addCalendar("UNSELECTED", "Hidden", "S");
  }
  Event& add(const std::string& id, const std::string& calendar, const char* start, const char* end,
             int status = kStatusNone, int availability = kAvailabilityBusy) {
    Event e;
    e.id = id;
    e.calendarId = calendar;
    e.start = at(start);
    e.end = at(end);
    e.status = status;
    e.availability = availability;
    store.events.push_back(e);
    return store.events.back();
  }
  // The ids of the busy occurrences, each found again by its times, status
  // and availability (unique among the events of a test).
  std::vector<std::string> busyIds(const char* start, const char* end) {
    std::vector<std::string> ids;
    for (const Occurrence& o : busy(store, {work, other}, at(start), at(end)))
      for (const Event& e : store.events)
        if (e.start == o.start && e.end == o.end && e.status == o.status && e.availability == o.availability) {
          ids.push_back(e.id);
          break;
        }
    return ids;
  }
  // The data of the snapshot's reply, checked to be exactly what the tree
  // encoder writes for it.
  nlohmann::json snapshot(const nlohmann::json& request, const std::vector<Calendar>& calendars) {
    const std::optional<std::string> envelope = snapshotAction(request, store, calendars).envelope();
    if (!envelope) {
      ADD_FAILURE() << "unencodable";
      return nullptr;
    }
    nlohmann::json reply = nlohmann::json::parse(*envelope);
    EXPECT_EQ(successEnvelope(reply["data"]), *envelope);
    return reply["data"];
  }
  FakeCalendarStore store;
  Calendar work, other;
};

TEST_F(SnapshotTest, BusyFilterKeepsStoreOrderAndDropsTouchingCancelledAndFree) {
  add("late", "OTHER", "2025-03-03T11:00:00Z", "2025-03-03T14:00:00Z");
  add("ends-at-start", "WORK", "2025-03-03T08:00:00Z", "2025-03-03T09:30:00Z");
  add("starts-at-end", "WORK", "2025-03-03T12:00:00Z", "2025-03-03T13:00:00Z");
  add("cancelled", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z", kStatusCancelled);
  add("free", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z", kStatusConfirmed, kAvailabilityFree);
  add("tentative", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z", kStatusTentative, kAvailabilityTentative);
  add("unsupported", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z", kStatusConfirmed,
      kAvailabilityNotSupported);
  add("unavailable", "OTHER", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z", kStatusNone, kAvailabilityUnavailable);
  add("one-ms-in", "WORK", "2025-03-03T08:00:00Z", "2025-03-03T09:30:00.001Z");
  add("unselected", "UNSELECTED", "2025-03-03T10:00:00Z", "2025-03-03T10:30:00Z");
  add("early", "WORK", "2025-03-03T09:00:00Z", "2025-03-03T10:00:00Z");

  EXPECT_EQ(busyIds("2025-03-03T09:30:00Z", "2025-03-03T12:00:00Z"),
            (std::vector<std::string>{"late", "tentative", "unsupported", "unavailable", "one-ms-in", "early"}));
}

TEST_F(SnapshotTest, IntervalsAreClippedOnePerEvent) {
  add("a", "WORK", "2025-03-03T09:00:00Z", "2025-03-03T10:00:00Z");
  add("b", "OTHER", "2025-03-03T11:00:00Z", "2025-03-03T14:00:00Z");
  add("whole", "WORK", "2025-03-01T00:00:00Z", "2025-03-05T00:00:00Z");
  add("inside", "OTHER", "2025-03-03T09:40:00Z", "2025-03-03T09:50:00Z");
  add("inside", "OTHER", "2025-03-03T09:40:00Z", "2025-03-03T09:50:00Z");  // an occurrence given twice stays twice

  const nlohmann::json request = {{"start", "2025-03-03T09:30:00.250Z"}, {"end", "2025-03-03T12:00:00Z"}};
  const nlohmann::json data = snapshot(request, {work, other});

  // Fractions of the range are dropped on output, not used for clipping.
  EXPECT_EQ(data["intervals"].dump(),
            R"([{"end":"2025-03-03T10:00:00Z","start":"2025-03-03T09:30:00Z"},)"
            R"({"end":"2025-03-03T12:00:00Z","start":"2025-03-03T11:00:00Z"},)"
            R"({"end":"2025-03-03T12:00:00Z","start":"2025-03-03T09:30:00Z"},)"
            R"({"end":"2025-03-03T09:50:00Z","start":"2025-03-03T09:40:00Z"},)"
            R"({"end":"2025-03-03T09:50:00Z","start":"2025-03-03T09:40:00Z"}])");
  EXPECT_EQ(data["start"], "2025-03-03T09:30:00Z");
  EXPECT_EQ(data["end"], "2025-03-03T12:00:00Z");
  EXPECT_TRUE(std::regex_match(data["capturedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(data.size(), 4u);
  // One query, of the occurrences alone.
  EXPECT_EQ(store.calls, std::vector<std::string>{"occurrencesInRange"});
}

TEST_F(SnapshotTest, LimitCountsBusyEventsOnly) {
  const nlohmann::json request = {{"start", "2025-03-03T00:00:00Z"}, {"end", "2025-03-04T00:00:00Z"}};
  struct Case {
    int busyEvents;
    int skippedEvents;  // cancelled or free, not counted
    bool accepted;
  };
  for (const Case c : {Case{10000, 0, true}, Case{10001, 0, false}, Case{9999, 3, true}}) {
    SCOPED_TRACE(c.busyEvents);
    store.events.clear();
    for (int i = 0; i < c.busyEvents; ++i) add("E", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T11:00:00Z");
    for (int i = 0; i < c.skippedEvents; ++i)
      add("X", "WORK", "2025-03-03T10:00:00Z", "2025-03-03T11:00:00Z", i % 2 ? kStatusCancelled : kStatusNone,
          i % 2 ? kAvailabilityBusy : kAvailabilityFree);
    if (c.accepted) {
      EXPECT_EQ(snapshot(request, {work})["intervals"].size(), static_cast<std::size_t>(c.busyEvents));
    } else {
      try {
        snapshotAction(request, store, {work});
        ADD_FAILURE() << "accepted";
      } catch (const Failure& f) {
        EXPECT_EQ(f.message, "Слишком много событий: сократите диапазон");
      }
    }
  }
}

}  // namespace
}  // namespace orbelix::calendar

#include "calendar_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "child_process.h"

namespace orbelix::verify {
namespace {

constexpr Millis kHour = 3'600'000, kDay = 24 * kHour;

class StandinFixture : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<CalendarFixture> store = [&] {
    setenv("ORBELIX_CALENDAR_DB", dir.file("calendar.db").c_str(), 1);
    return CalendarFixture::Create();
  }();
  std::string source = store->sources().at(0).id;
  std::string a = store->createCalendar("A", source);

  NewFixtureEvent planned(FixtureKind kind, Millis start, Millis end) {
    NewFixtureEvent s;
    s.kind = kind;
    s.calendarId = a;
    s.title = "t";
    s.start = start;
    s.end = end;
    return s;
  }
};

TEST_F(StandinFixture, RangeQueriesGiveOccurrencesAndTouchingEvents) {
  auto repeating = planned(FixtureKind::kRepeating, 10 * kDay + 13 * kHour, 10 * kDay + 14 * kHour);
  repeating.repeatDays = 2;
  repeating.repeatCount = 3;
  const std::string id = store->createEvent(repeating).id;
  store->createEvent(planned(FixtureKind::kBusy, 10 * kDay, 10 * kDay + 8 * kHour));  // ends at the range start
  auto found = store->eventsInRange({a}, 10 * kDay + 8 * kHour, 12 * kDay + 14 * kHour);
  // In the store's order: the repeating event's two occurrences in range
  // (the third, on day 14, is not), then the event that touches the start.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].start, 10 * kDay + 13 * kHour);
  EXPECT_EQ(found[1].start, 12 * kDay + 13 * kHour);
  EXPECT_EQ(found[1].id, id);
  EXPECT_EQ(found[2].end, 10 * kDay + 8 * kHour);
  EXPECT_TRUE(store->eventsInRange({"OTHER"}, 0, 20 * kDay).empty());
}

TEST_F(StandinFixture, KindsAreStoredAsTheStoreKeepsThem) {
  EXPECT_EQ(store->eventWithIdentifier(store->createEvent(planned(FixtureKind::kFree, kDay, kDay + kHour)).id)->availability, 1);
  EXPECT_EQ(store->eventWithIdentifier(store->createEvent(planned(FixtureKind::kCancelled, kDay, kDay + kHour)).id)->status, 3);
  auto allDay = store->eventWithIdentifier(store->createEvent(planned(FixtureKind::kAllDay, kDay + 5 * kHour, 0)).id);
  EXPECT_TRUE(allDay->allDay);
  EXPECT_EQ(allDay->start, kDay);
  EXPECT_EQ(allDay->end, 2 * kDay);
  auto declined = store->createEvent(planned(FixtureKind::kDeclined, kDay, kDay + kHour));
  EXPECT_TRUE(declined.id.empty());
  EXPECT_FALSE(declined.cannotSetUp.empty());
}

TEST_F(StandinFixture, AMoveGivesANewIdentifierAndARemovalTakesTheEvents) {
  const std::string b = store->createCalendar("B", source);
  auto s = planned(FixtureKind::kBusy, kDay, kDay + kHour);
  s.url = "orbelix-calendar://command/x";
  const std::string id = store->createEvent(s).id;
  const std::string moved = store->moveEvent(id, b);
  EXPECT_NE(moved, id);
  EXPECT_FALSE(store->eventWithIdentifier(id).has_value());
  auto linked = store->eventsWithURL("orbelix-calendar://command/x", {a, b}, kDay, kDay + kHour);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].calendarId, b);
  EXPECT_TRUE(store->eventsWithURL("orbelix-calendar://command/X", {a, b}, kDay, kDay + kHour).empty());

  EXPECT_TRUE(store->removeCalendar(b));
  EXPECT_FALSE(store->removeCalendar(b));
  EXPECT_FALSE(store->eventWithIdentifier(moved).has_value());
  EXPECT_FALSE(store->calendarWithIdentifier(b).has_value());
  EXPECT_TRUE(store->calendarWithIdentifier(a).has_value());
}

TEST_F(StandinFixture, TheReadOnlyOfferIsACalendarOfTheKitsOwn) {
  auto offer = store->offerReadOnlyCalendar("RO", source);
  ASSERT_TRUE(offer.calendarId.has_value());
  EXPECT_TRUE(offer.createdByKit);
  EXPECT_FALSE(store->calendarWithIdentifier(*offer.calendarId)->writable);
}

}  // namespace
}  // namespace orbelix::verify

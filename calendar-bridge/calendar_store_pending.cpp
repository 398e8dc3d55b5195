#include "calendar_store.h"

// Stand-in until the SQLite store lands: every operation fails.
namespace orbelix::calendar {
namespace {
struct PendingStore : CalendarStore {
  [[noreturn]] static void fail() { throw StoreError("calendar store not available"); }
  int authorizationStatus() override { fail(); }
  void requestAccess(AccessCompletion) override { fail(); }
  void refreshSourcesIfNecessary() override { fail(); }
  std::vector<Source> sources() override { fail(); }
  std::vector<Calendar> calendars() override { fail(); }
  std::optional<Calendar> calendarWithIdentifier(const std::string&) override { fail(); }
  Calendar createCalendar(const std::string&, const Source&) override { fail(); }
  std::vector<Event> eventsInRange(Millis, Millis, const std::vector<Calendar>&) override { fail(); }
  std::optional<Event> eventWithIdentifier(const std::string&) override { fail(); }
  void saveEvent(Event&) override { fail(); }
};
}  // namespace
std::unique_ptr<CalendarStore> CalendarStore::Create() { return std::make_unique<PendingStore>(); }
}  // namespace orbelix::calendar

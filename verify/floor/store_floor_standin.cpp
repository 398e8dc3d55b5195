// The floor on the stand-ins: the stand-in calendar store itself (what plays
// EventKit here), called as a helper calls it, without the helper's checks,
// documents or replies around it.
#include <stdexcept>

#include "calendar_store.h"
#include "store_floor.h"

namespace orbelix::verify {
namespace {

using calendar::CalendarStore;

struct StandinFloor : StoreFloor {
  std::unique_ptr<CalendarStore> store = CalendarStore::Create();

  int authorizationStatus() override { return store->authorizationStatus(); }

  std::vector<calendar::Calendar> lookUp(const std::vector<std::string>& ids) {
    std::vector<calendar::Calendar> found;
    for (const auto& id : ids) {
      auto c = store->calendarWithIdentifier(id);
      if (!c) throw std::runtime_error("no calendar " + id);
      found.push_back(*c);
    }
    return found;
  }

  std::size_t rangeQuery(const std::vector<std::string>& calendarIds, std::int64_t startMs,
                         std::int64_t endMs) override {
    return store->eventsInRange(startMs, endMs, lookUp(calendarIds)).size();
  }

  std::string saveEvent(const std::string& calendarId, const std::string& title, std::int64_t startMs,
                        std::int64_t endMs, const std::string& url) override {
    lookUp({calendarId});
    calendar::Event event;
    event.calendarId = calendarId;
    event.title = title;
    event.start = startMs;
    event.end = endMs;
    event.url = url;
    event.availability = calendar::kAvailabilityBusy;
    store->saveEvent(event);
    if (!store->eventWithIdentifier(event.id)) throw std::runtime_error("saved event not found");
    return event.id;
  }

  void saveNotes(const std::string& eventId, const std::string& notes) override {
    auto event = store->eventWithIdentifier(eventId);
    if (!event) throw std::runtime_error("no event " + eventId);
    event->notes = notes;
    store->saveEvent(*event);
    if (!store->eventWithIdentifier(eventId)) throw std::runtime_error("saved event not found");
  }
};

}  // namespace

std::unique_ptr<StoreFloor> StoreFloor::Create() { return std::make_unique<StandinFloor>(); }

}  // namespace orbelix::verify

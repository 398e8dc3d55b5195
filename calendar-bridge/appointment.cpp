#include "appointment.h"

namespace orbelix::calendar {

// The store may change an event's identifier (EventKit documents it for a
// move to another calendar and a sync), while the event keeps its URL, which
// names the command. The command link then finds it again. Two or more
// events with one link are not told apart: a copy made by the user or a
// sync cannot be excluded, and taking either could write to the wrong one.
// The one event found is then looked up by its new identifier, so that the
// caller checks and saves the event as a lookup by identifier gives it (a
// repeating event's first occurrence, not the one in the range), with the
// same checks as ever (link, times, title, calendar).
std::optional<Event> lookUpAppointment(CalendarStore& store, const std::string& eventId, const std::string& link,
                                       Millis start, Millis end, const std::vector<Calendar>& calendars) {
  if (std::optional<Event> event = store.eventWithIdentifier(eventId)) return event;
  const std::vector<Event> linked = store.eventsWithURL(link, start, end, calendars);
  if (linked.size() != 1 || linked.front().id.empty()) return std::nullopt;
  return store.eventWithIdentifier(linked.front().id);
}

}  // namespace orbelix::calendar

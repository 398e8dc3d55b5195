// Finding the appointment of a confirmed receipt, also after the calendar
// store has given it another identifier.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar_store.h"

namespace orbelix::calendar {

// The event with the receipt's identifier `eventId`; when that identifier
// finds no event, the one event of `calendars` over [start, end] whose URL
// is exactly `link` (eventsWithURL), as the lookup by its current
// identifier gives it (that identifier in `id`).
// None when the identifier finds nothing and the link finds no event, or
// more than one (each occurrence of a repeating event counts).
// The diagnostic details of an appointment that is not found, or found
// without the command's link.
inline constexpr const char* kNoAppointment = "no event by the receipt's identifier or the command link";
inline constexpr const char* kOtherLink = "the event's link is not the command's";

std::optional<Event> lookUpAppointment(CalendarStore& store, const std::string& eventId, const std::string& link,
                                       Millis start, Millis end, const std::vector<Calendar>& calendars);

}  // namespace orbelix::calendar

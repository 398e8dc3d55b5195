// The busy snapshot, and the range and busy routines it shares with "create".
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "calendar_store.h"
#include "reply.h"

namespace orbelix::calendar {

struct Range {
  Millis start = 0;
  Millis end = 0;
};

// "start" then "end" read with fields::instant; Failure "Диапазон должен быть
// от одной секунды до 100 дней" unless start < end <= start + 100 days.
Range range(const nlohmann::json& request);

// The busy events of these calendars strictly overlapping [start, end), in
// the store's order: not cancelled, not free.
std::vector<Occurrence> busy(CalendarStore& store, const std::vector<Calendar>& calendars, Millis start, Millis end);

// The "snapshot" action: {"capturedAt","end","intervals","start"}, its
// success envelope written straight from the intervals.
ReplyData snapshotAction(const nlohmann::json& request, CalendarStore& store, const std::vector<Calendar>& calendars);

}  // namespace orbelix::calendar

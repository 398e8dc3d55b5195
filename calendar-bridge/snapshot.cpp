#include "snapshot.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "fields.h"
#include "reply.h"

namespace orbelix::calendar {

namespace {

constexpr Millis kLongestRange = 8'640'000LL * 1000;  // 100 days
constexpr std::size_t kMostIntervals = 10'000;

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Range range(const nlohmann::json& request) {
  // "start" is read first, so when both are wrong its message wins.
  Range r;
  r.start = fields::instant(fields::member(request, "start"));
  r.end = fields::instant(fields::member(request, "end"));
  if (r.end <= r.start || r.end - r.start > kLongestRange)
    throw Failure("Диапазон должен быть от одной секунды до 100 дней");
  return r;
}

std::vector<Event> busy(CalendarStore& store, const std::vector<Calendar>& calendars, Millis start, Millis end) {
  // Filtered where the store put them: the kept events stay in their order
  // and no second list is built.
  std::vector<Event> events = store.eventsInRange(start, end, calendars);
  std::erase_if(events, [&](const Event& event) {
    if (event.status == kStatusCancelled) return true;
    if (event.availability == kAvailabilityFree) return true;
    // The store also returns events that only touch the range; touching is
    // not overlapping.
    if (!(event.start < end)) return true;
    if (!(event.end > start)) return true;
    return false;
  });
  return events;
}

nlohmann::json snapshotAction(const nlohmann::json& request, CalendarStore& store,
                              const std::vector<Calendar>& calendars) {
  const Range r = range(request);
  std::vector<std::pair<Millis, Millis>> clipped;
  {
    const std::vector<Event> events = busy(store, calendars, r.start, r.end);
    // Refused before anything is formatted, so an oversized answer costs no
    // more than the query.
    if (events.size() > kMostIntervals) throw Failure("Слишком много событий: сократите диапазон");
    clipped.reserve(events.size());
    for (const Event& event : events) clipped.emplace_back(std::max(event.start, r.start), std::min(event.end, r.end));
  }  // The events go before the reply is built, which reuses their memory.

  nlohmann::json intervals = nlohmann::json::array();
  auto& list = intervals.get_ref<nlohmann::json::array_t&>();
  list.reserve(clipped.size());
  for (const auto& [s, e] : clipped) {
    // Member by member: an initializer list builds each object and then
    // copies it.
    nlohmann::json& interval = list.emplace_back(nlohmann::json::value_t::object);
    interval.emplace("start", fields::iso(s));
    interval.emplace("end", fields::iso(e));
  }
  // Taken once the intervals exist: the moment the answer was assembled.
  const Millis capturedAt = now();
  return {
      {"capturedAt", fields::iso(capturedAt)},
      {"start", fields::iso(r.start)},
      {"end", fields::iso(r.end)},
      {"intervals", std::move(intervals)},
  };
}

}  // namespace orbelix::calendar

#include "snapshot.h"

#include <algorithm>
#include <chrono>

#include "fields.h"
#include "reply.h"
#include "reply_writer.h"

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

std::vector<Occurrence> busy(CalendarStore& store, const std::vector<Calendar>& calendars, Millis start,
                             Millis end) {
  // Filtered where the store put them: the kept events stay in their order
  // and no second list is built.
  std::vector<Occurrence> events = store.occurrencesInRange(start, end, calendars);
  std::erase_if(events, [&](const Occurrence& event) {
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

ReplyData snapshotAction(const nlohmann::json& request, CalendarStore& store, const std::vector<Calendar>& calendars) {
  const Range r = range(request);
  const std::vector<Occurrence> events = busy(store, calendars, r.start, r.end);
  // Refused before anything is formatted, so an oversized answer costs no
  // more than the query.
  if (events.size() > kMostIntervals) throw Failure("Слишком много событий: сократите диапазон");

  // Keys in sorted order: "capturedAt", "end", "intervals", "start"; inside
  // an interval "end", "start".
  constexpr std::size_t kIsoBytes = 20;  // years 0000 to 9999; others still fit
  constexpr std::size_t kIntervalBytes = sizeof R"({"end":"","start":""},)" - 1 + 2 * kIsoBytes;
  EnvelopeWriter reply;
  reply.reserve(160 + events.size() * kIntervalBytes);
  reply.beginObject();
  reply.key("capturedAt");
  const std::size_t capturedAt = reply.stringSlot(kIsoBytes);
  reply.key("end");
  reply.string(fields::isoText(r.end).view());
  reply.key("intervals");
  reply.beginArray();
  for (const Occurrence& event : events)
    reply.pairObject("end", fields::isoText(std::min(event.end, r.end)).view(), "start",
                     fields::isoText(std::max(event.start, r.start)).view());
  reply.endArray();
  reply.key("start");
  reply.string(fields::isoText(r.start).view());
  reply.endObject();
  // Taken once the intervals exist: the moment the answer was assembled.
  reply.fill(capturedAt, kIsoBytes, fields::isoText(now()).view());
  return ReplyData::written(std::move(reply).finish());
}

}  // namespace orbelix::calendar

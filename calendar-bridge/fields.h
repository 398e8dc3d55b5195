// Readers of request members and the writer of points in time.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "calendar_store.h"

namespace orbelix::calendar::fields {

// The member `key` as required text of 1 to 512 extended grapheme clusters,
// unchanged; otherwise Failure "Неверное поле <key>".
std::string string(const nlohmann::json& request, std::string_view key);

// A point in time from an internet date-time text, with or without
// fractional seconds (cut to milliseconds). `value` may be null (absent).
// Absent or not text: Failure "Не указано время"; unreadable text: Failure
// "Неверное время".
Millis instant(const nlohmann::json* value);

// The raw member `key` of the request object, or nullptr when absent.
const nlohmann::json* member(const nlohmann::json& request, std::string_view key);

// A point in time as 2025-03-01T09:30:00Z: whole seconds (any fraction
// dropped), UTC. Years outside 0000 to 9999 take ISO 8601's expanded form,
// signed and at least four digits: -0001-12-31T23:00:00Z,
// +10000-01-01T00:59:59Z.
std::string iso(Millis instant);

// The text of iso held in place, for writers of many instants.
struct IsoText {
  char bytes[32];
  std::size_t size;
  std::string_view view() const { return {bytes, size}; }
};
IsoText isoText(Millis instant);

}  // namespace orbelix::calendar::fields

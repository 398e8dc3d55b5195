// Points in time between the store's whole milliseconds and the seconds of
// a platform clock type (NSDate on macOS). Seconds are a double, so the way
// back rounds: a truncating conversion is 1 ms short for a few percent of
// values, and a receipt's times would then differ from the request's.
#pragma once

#include <cmath>
#include <optional>

#include "calendar_store.h"

namespace orbelix::calendar {

inline double secondsFromMillis(Millis ms) { return static_cast<double>(ms) / 1000.0; }

// None for a value that is not finite or lies beyond what Millis holds.
inline std::optional<Millis> millisFromSeconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // 2^63 is exactly representable; every double below it converts.
  if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) return std::nullopt;
  return static_cast<Millis>(ms);
}

}  // namespace orbelix::calendar

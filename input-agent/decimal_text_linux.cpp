#include "decimal_text.h"

#include <charconv>
#include <cmath>

namespace orbelix::input {

char* shortestFixed(double value, char* first, char* last) {
  const auto r = std::to_chars(first, last, value, std::chars_format::fixed);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

std::optional<double> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace orbelix::input

#include "decimal_text.h"

#include <algorithm>

namespace orbelix::input {

char* shortestFixed(double value, char* first, char* last) {
  const std::string text = portableShortestFixed(value);
  if (text.size() > static_cast<std::size_t>(last - first)) return nullptr;
  return std::copy(text.begin(), text.end(), first);
}

std::optional<double> parseDecimal(std::string_view text) { return portableParseDecimal(text); }

}  // namespace orbelix::input

#include "text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orbelix::calendar::text {

namespace {

// The code points of Unicode's White_Space property (PropList.txt), which
// is general category Z plus U+0009 to U+000D and U+0085. A table of our
// own rather than a library's white-space set: Apple's sets leave out some
// of these (U+0009 among them), and the trim must be the same everywhere.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool isWhiteSpace(char32_t c) { return std::binary_search(kWhiteSpace.begin(), kWhiteSpace.end(), c); }

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at `i` and moves `i` past it. A byte that does not
// begin a well-formed sequence yields kInvalid and is passed over together
// with the continuation bytes that could still belong to it (the maximal
// ill-formed part), never reading past the end.
char32_t next(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  std::size_t length;
  char32_t c;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return kInvalid;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i >= s.size()) return kInvalid;
    const std::uint8_t b = byte(i);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return kInvalid;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    if (lead < 0x80) {  // the common cases first: ASCII, then two bytes
      ++units, ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < utf8.size() &&
        (static_cast<std::uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
      ++units, i += 2;
      continue;
    }
    const char32_t c = next(utf8, i);
    units += (c != kInvalid && c >= 0x10000) ? 2 : 1;
  }
  return units;
}

std::string trimWhiteSpace(std::string_view utf8) {
  // Only the ends are decoded: from the front, and from the back one code
  // point at a time (back over its continuation bytes to where it begins).
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t i = begin;
    if (!isWhiteSpace(next(utf8, i))) break;
    begin = i;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(utf8[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!isWhiteSpace(next(utf8, i)) || i != end) break;
    end = start;
  }
  return std::string(utf8.substr(begin, end - begin));
}

}  // namespace orbelix::calendar::text

// The shared white-space table against ICU's White_Space property.
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include "text.h"

namespace orbelix::calendar::text {
namespace {

TEST(TextTable, TrimsExactlyTheWhiteSpaceProperty) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    const std::string one(bytes, static_cast<std::size_t>(length));
    const bool trimmed = trimWhiteSpace("x" + one).size() == 1;
    ASSERT_EQ(trimmed, static_cast<bool>(u_isUWhiteSpace(c))) << "U+" << std::hex << c;
    ASSERT_EQ(utf16Length(one), static_cast<std::size_t>(U16_LENGTH(c))) << "U+" << std::hex << c;
  }
}

// Ill-formed input is outside the contract, but is still counted as ICU
// counts it: one unit for each maximal ill-formed part.
TEST(TextTable, CountsIllFormedBytesAsIcuDoes) {
  const std::string cases[] = {"\x80", "\xC0\xAF", "\xE2\x82", "\xE2\x82x", "\xED\xA0\x80",
                               "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\xFF\xFE" "a"};
  for (const auto& s : cases) {
    std::size_t expected = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
      UChar32 c;
      U8_NEXT(bytes, i, n, c);
      expected += c >= 0x10000 ? 2 : 1;
    }
    EXPECT_EQ(utf16Length(s), expected) << testing::PrintToString(s);
    EXPECT_EQ(trimWhiteSpace(" " + s + " "), s) << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace orbelix::calendar::text

#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orbelix::program {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedAndRefusesEveryIllFormedClass) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii with controls", std::string("a\t\x01\x7f", 4), true},
      {"nul byte", std::string("\0", 1), true},
      {"U+00E9", "\xC3\xA9", true},
      {"U+0800 smallest three-byte", "\xE0\xA0\x80", true},
      {"U+D7FF below surrogates", "\xED\x9F\xBF", true},
      {"U+E000 above surrogates", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000 smallest four-byte", "\xF0\x90\x80\x80", true},
      {"U+10FFFF largest", "\xF4\x8F\xBF\xBF", true},
      {"overlong NUL C0 80", "\xC0\x80", false},
      {"overlong C1 BF", "\xC1\xBF", false},
      {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF", false},
      {"overlong four-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF", false},
      {"surrogate U+D800", "\xED\xA0\x80", false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", false},
      {"above U+10FFFF F4 90", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"lone continuation", "\x80", false},
      {"truncated two-byte", "\xC3", false},
      {"truncated three-byte", "a\xE2\x82", false},
      {"truncated four-byte", "\xF0\x9F\x98", false},
      {"continuation replaced by ASCII", "\xC3(", false},
      {"third byte not continuation", "\xE2\x82(", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
  }
}

TEST(Utf8, CharacterLengthIsTheFirstCharactersOnly) {
  // A well-formed character followed by more bytes, and beginnings that are none.
  const std::pair<std::string, std::size_t> cases[] = {
      {"ab", 1},         {"\xC3\xA9" "a", 2},  {"\xE2\x82\xAC\xC3\xA9", 3}, {"\xF0\x9F\x98\x80\xF0", 4},
      {"", 0},           {"\xE2\x82", 0},      {"\xE2\x82" "a", 0},        {"\x80" "a", 0},
      {"\xC0\x80", 0},   {"\xED\xA0\x80", 0},
  };
  for (const auto& [bytes, length] : cases) EXPECT_EQ(utf8CharacterLength(bytes), length) << ::testing::PrintToString(bytes);
}

}  // namespace
}  // namespace orbelix::program

// The text rules every platform's implementation must give alike.
#include "text.h"

#include <gtest/gtest.h>

namespace orbelix::calendar::text {
namespace {

struct Counted {
  const char* utf8;
  std::size_t expected;
};

TEST(Text, GraphemeCountsUserPerceivedCharacters) {
  const Counted cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},                                            // CR LF is one cluster
      {"\n\r", 2},                                            // LF CR is not
      {"\xD0\xAF\xD0\xAF", 2},                                // two Cyrillic letters
      {"e\xCC\x81", 1},                                       // e + combining acute
      {"a\xCC\xA3\xCC\x87", 1},                               // a + two combining marks
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},            // Hangul L V T jamo
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},    // ZWJ sequence
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                // emoji + skin tone modifier
      {"\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA", 1},                // flag pair
      {"\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA\xF0\x9F\x87\xB7", 2},  // a pair, then a lone indicator
  };
  for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.utf8), c.expected) << c.utf8;
}

TEST(Text, Utf16LengthCountsAstralCharactersTwice) {
  const Counted cases[] = {
      {"", 0},
      {"a\xD0\xAF", 2},
      {"\xE2\x82\xAC", 1},              // three bytes, one unit
      {"\xF0\x9F\x98\x80", 2},          // four bytes, a surrogate pair
      {"\xF4\x8F\xBF\xBF" "a", 3},      // U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.utf8), c.expected) << c.utf8;
}

TEST(Text, CanonicalEquivalence) {
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  const Pair cases[] = {
      {"\xC3\xA9", "e\xCC\x81", true},                       // precomposed vs decomposed
      {"a\xCC\xA3\xCC\x87", "a\xCC\x87\xCC\xA3", true},      // marks in either order
      {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},    // Hangul syllable vs jamo
      {"\xE2\x84\xAB", "\xC3\x85", true},                    // angstrom sign vs A with ring
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"\xE2\x84\xAA" "2", "K2", true},                      // Kelvin sign: non-ASCII equal to ASCII
      {"a\xCD\xBE", "a;", true},                             // Greek question mark is ';'
      {"\xEF\xAC\x81", "fi", false},                         // compatibility only, not canonical
      {"e\xCC\x81", "e", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimWhiteSpace(" \t\n\v\f\r\xC2\x85\xC2\xA0\xE2\x80\xA8x y\xE3\x80\x80 "), "x y");
  EXPECT_EQ(trimWhiteSpace("\xE1\x9A\x80\xE2\x80\x8A" "x\xE2\x80\xAF\xE2\x81\x9F"), "x");  // U+1680 U+200A, U+202F U+205F
  EXPECT_EQ(trimWhiteSpace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero width space is not Z
  EXPECT_EQ(trimWhiteSpace("\xEF\xBB\xBF" "x"), "\xEF\xBB\xBF" "x");  // nor is the byte order mark
  EXPECT_EQ(trimWhiteSpace("\t x \t y \t"), "x \t y");                // inner white space stays
  EXPECT_EQ(trimWhiteSpace("   "), "");
  EXPECT_EQ(trimWhiteSpace(""), "");
}

}  // namespace
}  // namespace orbelix::calendar::text

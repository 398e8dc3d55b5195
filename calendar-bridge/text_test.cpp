#include "text.h"

#include <gtest/gtest.h>

namespace orbelix::calendar::text {
namespace {

TEST(Text, GraphemeCountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("\r\n"), 1u);                         // CR LF is one cluster
  EXPECT_EQ(graphemeCount("\xD0\xAF\xD0\xAF"), 2u);             // two Cyrillic letters
  EXPECT_EQ(graphemeCount("e\xCC\x81"), 1u);                    // e + combining acute
  EXPECT_EQ(graphemeCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
  EXPECT_EQ(graphemeCount("\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA"), 1u);              // flag pair
}

TEST(Text, Utf16LengthCountsAstralCharactersTwice) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("a\xD0\xAF"), 2u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
}

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEqual("\xC3\xA9", "e\xCC\x81"));  // é precomposed vs decomposed
  EXPECT_TRUE(canonicallyEqual("abc", "abc"));
  EXPECT_FALSE(canonicallyEqual("abc", "abd"));
  EXPECT_FALSE(canonicallyEqual("\xEF\xAC\x81", "fi"));  // compatibility only, not canonical
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimWhiteSpace(" \t\n\v\f\r\xC2\x85\xC2\xA0\xE2\x80\xA8x y\xE3\x80\x80 "), "x y");
  EXPECT_EQ(trimWhiteSpace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero width space is not Z
  EXPECT_EQ(trimWhiteSpace("   "), "");
}

}  // namespace
}  // namespace orbelix::calendar::text

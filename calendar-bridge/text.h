// Unicode rules for request and appointment text (all input is valid UTF-8).
//
// The trim and the UTF-16 length are computed here alike on every platform;
// the grapheme count and canonical equivalence come from the platform's
// Unicode library (text_linux.cpp: ICU; text_macos.mm: Foundation).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbelix::calendar::text {

// User-perceived characters: extended grapheme clusters (CR LF is one).
std::size_t graphemeCount(std::string_view utf8);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);
// Equality by Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
// `utf8` without the white space and line breaks at both ends: general
// category Z, U+0009 to U+000D and U+0085.
std::string trimWhiteSpace(std::string_view utf8);

}  // namespace orbelix::calendar::text

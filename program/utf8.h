// Strict UTF-8 (no overlong forms, surrogates, code points above U+10FFFF or
// truncated sequences), in code of our own: the agents link nothing but the
// C library.
#pragma once

#include <cstddef>
#include <string_view>

namespace orbelix::program {

bool isValidUtf8(std::string_view bytes);

// The length in bytes (1 to 4) of the well-formed character that `bytes`
// begins with; 0 when it begins with none (or is empty).
std::size_t utf8CharacterLength(std::string_view bytes);

}  // namespace orbelix::program

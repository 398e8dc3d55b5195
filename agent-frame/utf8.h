// Strict UTF-8 validation (no overlong forms, surrogates, code points above
// U+10FFFF or truncated sequences), in code of our own: the agents link
// nothing but the C library.
#pragma once

#include <string_view>

namespace orbelix::agent {

bool isValidUtf8(std::string_view bytes);

}  // namespace orbelix::agent

// The agents' handshake: one line "HELLO" TAB capability, checked before the
// agent does anything else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "line_reader.h"

namespace orbelix::agent {

struct HelloResult {
  bool accepted = false;
  std::string capability;  // when accepted
  std::string_view code;   // one of the six handshake error codes otherwise
  int error = 0;           // the failed read's errno, for "stdin_read_failed"
};

// Checks a line text: the capability, or "hello_required",
// "capability_required" or "invalid_capability".
HelloResult checkHello(std::string_view lineText);

// readInputLine then checkHello; the end of input is "hello_required" and a
// line-reading code stands as the outcome.
HelloResult performHandshake(StdinReader& reader, std::size_t maxLength);

}  // namespace orbelix::agent

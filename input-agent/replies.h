// The agent's only way of telling its parent anything: reply lines on
// standard output, word TAB detail LF.
#pragma once

#include <string_view>

namespace orbelix::input {

// Writes word, TAB, detail and LF to standard output at once (no buffering,
// so the parent can read it before the next command line is read); an output
// that is full waits for its reader. A failed write is dropped: the caller
// never learns of it.
void writeReply(std::string_view word, std::string_view detail);

}  // namespace orbelix::input

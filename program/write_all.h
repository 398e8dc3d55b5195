// Writing one whole output line, record or reply to a descriptor.
#pragma once

#include <string_view>

#include "wait_ready.h"

namespace orbelix::program {

// Writes every byte of `bytes` to `fd`. A descriptor that is non-blocking
// and full (a pipe, or a terminal paused by the user) is waited for until it
// takes the rest, so the line is never left half-written for the next one to
// be glued to; a signal does not stop the write. Any other failure ends it,
// and the rest of the line is dropped. True when every byte was written.
// `pollCall` is what the wait uses.
bool writeAll(int fd, std::string_view bytes, PollCall pollCall = ::poll);

}  // namespace orbelix::program

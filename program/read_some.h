// Reading what a descriptor has, blocking or not.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "wait_ready.h"

namespace orbelix::program {

// read(2) that waits: on a descriptor the parent made non-blocking, the next
// bytes (or the end) are waited for as on a blocking one, whether it is a
// pipe, a socket or a terminal, and a signal does not end the wait. The bytes
// read, 0 at the end of input, or -1 with errno for any other failure (EBADF
// for a descriptor that is not open). `pollCall` is what the wait uses.
ssize_t readSome(int fd, char* buffer, std::size_t size, PollCall pollCall = ::poll);

}  // namespace orbelix::program

// Reading what a descriptor has, blocking or not.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace orbelix::program {

// read(2) that waits: on a descriptor the parent made non-blocking, the next
// bytes (or the end) are waited for as on a blocking one, and a signal does
// not end the wait. The bytes read, 0 at the end of input, or -1 with errno
// for any other failure.
ssize_t readSome(int fd, char* buffer, std::size_t size);

}  // namespace orbelix::program

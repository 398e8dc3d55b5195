#include "read_some.h"

#include <cerrno>
#include <unistd.h>

namespace orbelix::program {

ssize_t readSome(int fd, char* buffer, std::size_t size, PollCall pollCall) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // A writer that has gone away wakes the wait too, and the next read then
    // ends the input.
    if (waitReady(fd, POLLIN, -1, pollCall) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace orbelix::program

#include "read_some.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orbelix::program {

ssize_t readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // A writer that has gone away wakes the poll too, and the next read then
    // ends the input.
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace orbelix::program

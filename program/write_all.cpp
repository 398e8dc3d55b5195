#include "write_all.h"

#include <cerrno>
#include <unistd.h>

namespace orbelix::program {

bool writeAll(int fd, std::string_view bytes, PollCall pollCall) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Finishing a line already begun is not a second attempt at it. A
      // reader that has gone away wakes the wait too, and the next write
      // then fails for good.
      if (waitReady(fd, POLLOUT, -1, pollCall) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace orbelix::program

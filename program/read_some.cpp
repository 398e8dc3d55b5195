#include "read_some.h"

#include <cerrno>
#include <ctime>
#include <sys/select.h>
#include <unistd.h>

namespace orbelix::program {
namespace {

// How long to pause before reading again a descriptor that neither poll nor
// select can wait on.
constexpr timespec kRetryPause{0, 10'000'000};

// Waits for `fd` with select(2). macOS's poll does not support devices: for a
// terminal it answers POLLNVAL at once, so waiting with it alone would turn
// the read loop into a busy one. False with errno when select fails (EBADF
// for a descriptor that is not open).
bool waitWithSelect(int fd) {
  // FD_SET past FD_SETSIZE writes outside the set. Such a descriptor is read
  // again after a pause instead: slower to notice new bytes, but still a
  // wait, and the read itself still tells the end or a closed descriptor.
  if (fd >= FD_SETSIZE) {
    ::nanosleep(&kRetryPause, nullptr);
    return true;
  }
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  return ::select(fd + 1, &readable, nullptr, nullptr, nullptr) >= 0 || errno == EINTR;
}

}  // namespace

ssize_t readSome(int fd, char* buffer, std::size_t size, PollCall pollCall) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // A writer that has gone away wakes the wait too, and the next read then
    // ends the input.
    pollfd readable{fd, POLLIN, 0};
    if (pollCall(&readable, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if ((readable.revents & POLLNVAL) != 0 && !waitWithSelect(fd)) return -1;
  }
}

}  // namespace orbelix::program

#include "wait_ready.h"

#include <algorithm>
#include <ctime>
#include <sys/select.h>

namespace orbelix::program {
namespace {

// How long to pause, at most, before a descriptor that neither poll nor
// select can wait on is tried again.
constexpr int kRetryPauseMs = 10;

// The same wait with select(2), which works on devices: macOS's poll answers
// POLLNVAL at once for a device without kqueue support (/dev/tty, /dev/null,
// a serial line; a pseudo-terminal, what Terminal gives a shell, has it and
// polls normally), so waiting with poll alone would turn every caller's loop
// into a busy one, and a look with it would never see room.
// select cannot tell a hang-up from data: it reports the asked events, and
// the read or write that follows tells.
int waitWithSelect(int fd, short events, int timeoutMs) {
  // FD_SET past FD_SETSIZE writes outside the set. Such a descriptor is tried
  // again after a pause instead: slower to notice it is ready, but still a
  // wait, and the read or write itself still tells the end or a failure.
  if (fd >= FD_SETSIZE) {
    const int pauseMs = timeoutMs < 0 ? kRetryPauseMs : std::min(timeoutMs, kRetryPauseMs);
    const timespec pause{0, pauseMs * 1'000'000L};
    ::nanosleep(&pause, nullptr);
    return events;
  }
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  if ((events & POLLIN) != 0) FD_SET(fd, &readable);
  if ((events & POLLOUT) != 0) FD_SET(fd, &writable);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = ::select(fd + 1, &readable, &writable, nullptr, timeoutMs < 0 ? nullptr : &limit);
  if (n <= 0) return n;
  return (FD_ISSET(fd, &readable) ? POLLIN : 0) | (FD_ISSET(fd, &writable) ? POLLOUT : 0);
}

}  // namespace

int waitReady(int fd, short events, int timeoutMs, PollCall pollCall) {
  pollfd entry{fd, events, 0};
  const int n = pollCall(&entry, 1, timeoutMs);
  if (n <= 0) return n;
  // POLLNVAL is also poll's answer for a descriptor that is not open, on
  // every system: select then fails with EBADF.
  if ((entry.revents & POLLNVAL) != 0) return waitWithSelect(fd, events, timeoutMs);
  return entry.revents;
}

}  // namespace orbelix::program

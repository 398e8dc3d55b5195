#include "stop_flag.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Only POSIX calls, so Linux builds run the stop tests against this too.
//
// No lock: set() stores the flag and then looks for the pipe; the first
// sleep stores the pipe and then looks at the flag. Both in sequentially
// consistent order, so either the sleeper sees the flag or set() sees the
// pipe and writes to it.

namespace orbelix::monitor {
namespace {

// Moves a descriptor above standard error: started with standard output
// closed, the pipe would take its number and receive the event lines.
int aboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

bool nonBlockingCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void sleepPlain(std::chrono::nanoseconds left) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds.count());
  t.tv_nsec = static_cast<long>((left - seconds).count());
  ::nanosleep(&t, nullptr);
}

}  // namespace

void StopFlag::set() {
  value_.store(1, std::memory_order_seq_cst);
  const int fd = wakeWrite_.load(std::memory_order_seq_cst);
  if (fd >= 0) {
    // Non-blocking: a pipe that is somehow full already wakes the sleeper.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
}

// Waits in poll() on the pipe's read end for what is left of the slice. A
// signal, or a return for any other reason, goes back to waiting for the
// rest; without a pipe (out of descriptors) the slice is slept plainly, so
// a stop is seen when it ends.
void StopFlag::sleepFor(std::chrono::nanoseconds slice) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + slice;
  if (wakeWrite_.load(std::memory_order_relaxed) < 0) {
    int fds[2];
    if (::pipe(fds) == 0) {
      const int readEnd = aboveStandardDescriptors(fds[0]);
      const int writeEnd = aboveStandardDescriptors(fds[1]);
      if (readEnd >= 0 && writeEnd >= 0 && nonBlockingCloseOnExec(readEnd) && nonBlockingCloseOnExec(writeEnd)) {
        wakeRead_.store(readEnd, std::memory_order_relaxed);
        wakeWrite_.store(writeEnd, std::memory_order_seq_cst);
      } else {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
      }
    }
  }
  const int readEnd = wakeRead_.load(std::memory_order_relaxed);
  while (value_.load(std::memory_order_seq_cst) == 0) {
    const auto left = deadline - Clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
    if (readEnd < 0) {
      sleepPlain(left);
      continue;
    }
    // Rounded up, so a wait never ends early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    pollfd wake{readEnd, POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(ms.count())) < 0 && errno != EINTR) sleepPlain(left);
  }
}

}  // namespace orbelix::monitor

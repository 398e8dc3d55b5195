#include "stop_flag.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orbelix::monitor {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic's own storage");

std::uint32_t* word(const std::atomic<std::uint32_t>& value) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&value));
}

}  // namespace

void StopFlag::set() {
  value_.store(1, std::memory_order_relaxed);
  syscall(SYS_futex, word(value_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The kernel puts the thread to sleep only while the word still reads 0, so
// a set() between the check and the wait is never missed. Wake-ups for any
// other reason (a signal, a spurious return) go back to sleep for what is
// left of the slice.
void StopFlag::sleepFor(std::chrono::nanoseconds slice) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + slice;
  while (!isSet()) {
    const auto left = deadline - Clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>((left - seconds).count());
    if (syscall(SYS_futex, word(value_), FUTEX_WAIT_PRIVATE, 0u, &timeout, nullptr, 0) == 0) continue;
    if (errno == EINTR || errno == EAGAIN || errno == ETIMEDOUT) continue;
    // The wait itself was refused (a seccomp policy may forbid it): going
    // round again would spin for the whole slice. A plain sleep takes its
    // place, and a set() is then seen when the slice ends.
    nanosleep(&timeout, nullptr);
  }
}

}  // namespace orbelix::monitor

#include "stop_flag.h"

#include <cerrno>
#include <ctime>

namespace orbelix::monitor {

// Here the sleep does not wait on the flag: a stop request is seen when the
// current slice ends.
void StopFlag::set() { value_.store(1, std::memory_order_relaxed); }

void StopFlag::sleepFor(std::chrono::nanoseconds slice) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(slice);
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds.count());
  left.tv_nsec = static_cast<long>((slice - seconds).count());
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace orbelix::monitor

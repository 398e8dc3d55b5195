// The one piece of state the monitor agent's two threads share: set once by
// the stdin watcher, looked at by the main thread between its sleeps.
// Setting it ends a sleep in progress at once, with no lock between the
// threads: on Linux the sleep waits on the flag's own word (a futex), on
// macOS in poll() on a pipe that set() writes to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orbelix::monitor {

class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;
  ~StopFlag();

  bool isSet() const { return value_.load(std::memory_order_relaxed) != 0; }
  // Sets the flag (for good) and wakes a sleepFor in progress.
  void set();
  // Sleeps for `slice`, or less once the flag is set. A signal does not
  // shorten the sleep.
  void sleepFor(std::chrono::nanoseconds slice) const;

 private:
  // 32 bits wide: the Linux sleep waits on this word's address.
  std::atomic<std::uint32_t> value_{0};
  // The pipe of the macOS sleep (read end, write end), made by the first
  // sleep; -1 until then, and always on Linux.
  mutable std::atomic<int> wakeRead_{-1};
  mutable std::atomic<int> wakeWrite_{-1};
};

}  // namespace orbelix::monitor

// What the pipe-and-poll stop flag must handle beyond the run loop's stop
// tests (which run against it too: off Apple in their own executable).
#include "stop_flag.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace orbelix::monitor {
namespace {

using std::chrono::milliseconds;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(PipeStopFlag, PipeNeverTakesAStandardDescriptor) {
  // Started with standard input and output closed, the pipe would take
  // their numbers and the event lines would go into it.
  const int savedIn = ::dup(STDIN_FILENO);
  const int savedOut = ::dup(STDOUT_FILENO);
  ASSERT_GE(savedIn, 0);
  ASSERT_GE(savedOut, 0);
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  bool inOpen = true;
  bool outOpen = true;
  {
    StopFlag flag;
    flag.sleepFor(milliseconds(1));
    inOpen = isOpen(STDIN_FILENO);
    outOpen = isOpen(STDOUT_FILENO);
    std::thread watcher([&] {
      std::this_thread::sleep_for(milliseconds(20));
      flag.set();
    });
    flag.sleepFor(std::chrono::hours(1));  // the moved pipe still wakes it
    watcher.join();
  }
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedIn);
  ::close(savedOut);
  EXPECT_FALSE(inOpen);
  EXPECT_FALSE(outOpen);
}

TEST(PipeStopFlag, WithoutDescriptorsTheSliceIsSleptWhole) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // No descriptor left for a pipe: every number up to the limit is taken.
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(::dup(STDERR_FILENO));
  ::close(static_cast<int>(none.rlim_cur));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  StopFlag flag;
  const auto start = std::chrono::steady_clock::now();
  flag.sleepFor(milliseconds(60));
  const auto slept = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_GE(slept, milliseconds(60));
}

}  // namespace
}  // namespace orbelix::monitor

#include "run_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace orbelix::monitor {
namespace {

using std::chrono::milliseconds;

TEST(PollInterval, GrammarAndClamping) {
  struct Case {
    const char* value;
    long long ms;
  };
  const Case cases[] = {
      {nullptr, 2000},
      {"", 2000},
      {"500", 500},
      {"+500", 500},
      {"0", 250},
      {"249", 250},
      {"250", 250},
      {"60000", 60000},
      {"60001", 60000},
      {"18446744073709551615", 60000},        // the largest 64-bit value still parses
      {"000000000000000000000000001000", 1000},  // leading zeros while it fits
      {"18446744073709551616", 2000},        // too large is a failure, not a clamp
      {"99999999999999999999999", 2000},
      {" 500", 2000},
      {"500 ", 2000},
      {"500ms", 2000},
      {"-500", 2000},
      {"-0", 2000},
      {"+", 2000},
      {"++500", 2000},
      {"+-500", 2000},
      {"5 00", 2000},
      {"0x1F4", 2000},
      {"\xEF\xBC\x95", 2000},  // a full-width digit
      {"\xFF", 2000},          // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pollIntervalFrom(c.value), milliseconds(c.ms)) << (c.value ? c.value : "(unset)");
  }
}

TEST(PollInterval, ReadsTheEnvironment) {
  ASSERT_EQ(setenv("ORBELIX_MONITOR_POLL_MS", "+750", 1), 0);
  EXPECT_EQ(pollIntervalFromEnv(), milliseconds(750));
  ASSERT_EQ(unsetenv("ORBELIX_MONITOR_POLL_MS"), 0);
  EXPECT_EQ(pollIntervalFromEnv(), milliseconds(2000));
}

TEST(DemoEvent, CycleAndPidSumsModulo2To32) {
  struct Case {
    std::uint32_t tick;
    std::string line;
  };
  const Case cases[] = {
      {1, R"({"type":"process.start","ts":0,"pid":4001,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})"},
      {2, R"({"type":"net.connection","ts":0,"pid":4002,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})"},
      {3, R"({"type":"usb.mount","ts":0,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"})"},
      {4, R"({"type":"usb.file_copy","ts":0,"drive":"E:","path":"E:\\clients-export.xlsx","size":24576,"screenshotB64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA"})"},
      {5, R"({"type":"print.job","ts":0,"document":"contract.pdf","printer":"Microsoft Print to PDF"})"},
      {6, R"({"type":"process.stop","ts":0,"pid":4001,"name":"demo-app"})"},
      {7, R"({"type":"process.start","ts":0,"pid":4007,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})"},
      {8, R"({"type":"net.connection","ts":0,"pid":4008,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})"},
      {12, R"({"type":"process.stop","ts":0,"pid":4007,"name":"demo-app"})"},
      // Near and past the wrap of the tick.
      {4294967292u, R"({"type":"process.stop","ts":0,"pid":3991,"name":"demo-app"})"},
      {4294967293u, R"({"type":"process.start","ts":0,"pid":3997,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})"},
      {4294967294u, R"({"type":"net.connection","ts":0,"pid":3998,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})"},
      {4294967295u, R"({"type":"usb.mount","ts":0,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"})"},
      {0, R"({"type":"process.stop","ts":0,"pid":3995,"name":"demo-app"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventLine(demoEvent(c.tick), 0), c.line + "\n") << "tick " << c.tick;
  }
}

// The slices the wait asks for; the flag is set after `setAfter` of them.
std::vector<long long> slicesOf(milliseconds interval, int setAfter = -1) {
  StopFlag flag;
  std::vector<long long> slices;
  if (setAfter == 0) flag.set();
  waitInterruptible(interval, flag, [&](milliseconds slice) {
    slices.push_back(slice.count());
    if (static_cast<int>(slices.size()) == setAfter) flag.set();
  });
  return slices;
}

TEST(WaitInterruptible, SlicesOfAtMost100Milliseconds) {
  EXPECT_EQ(slicesOf(milliseconds(250)), (std::vector<long long>{100, 100, 50}));
  EXPECT_EQ(slicesOf(milliseconds(2000)), std::vector<long long>(20, 100));
  EXPECT_EQ(slicesOf(milliseconds(60000)).size(), 600u);
  EXPECT_EQ(slicesOf(milliseconds(60)), (std::vector<long long>{60}));
}

TEST(WaitInterruptible, FlagIsLookedAtBeforeEverySlice) {
  EXPECT_TRUE(slicesOf(milliseconds(2000), 0).empty());
  EXPECT_EQ(slicesOf(milliseconds(2000), 3), (std::vector<long long>{100, 100, 100}));
}

TEST(StopFlag, SetEndsASleepInProgress) {
  StopFlag flag;
  std::thread watcher([&] {
    std::this_thread::sleep_for(milliseconds(50));
    flag.set();
  });
  flag.sleepFor(std::chrono::hours(1));  // hangs (and times out) if set() does not wake it
  watcher.join();
  EXPECT_TRUE(flag.isSet());
  flag.sleepFor(std::chrono::hours(1));  // already set: returns at once
}

void onSignal(int) {}

TEST(StopFlag, SignalsDoNotShortenASleep) {
  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  StopFlag flag;
  const pthread_t sleeper = pthread_self();
  std::thread signaller([&] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(milliseconds(15));
      pthread_kill(sleeper, SIGUSR1);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  flag.sleepFor(milliseconds(300));
  const auto slept = std::chrono::steady_clock::now() - start;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  // A lower bound only: the monotonic clock guarantees it if nothing cut the sleep short.
  EXPECT_GE(slept, milliseconds(300));
}

}  // namespace
}  // namespace orbelix::monitor

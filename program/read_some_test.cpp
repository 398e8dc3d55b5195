// readSome on non-blocking descriptors: pipes and terminals, waited for with
// the system's poll or with one that answers as macOS's does for a device.
#include "read_some.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "poll_fake.h"
#include "pseudo_terminal.h"

namespace orbelix::program {
namespace {

using namespace std::chrono_literals;

// "n bytes", "end", "EBADF" or the errno's number.
std::string outcome(ssize_t n, int error) {
  if (n > 0) return std::to_string(n) + " bytes";
  if (n == 0) return "end";
  return error == EBADF ? "EBADF" : "errno " + std::to_string(error);
}

// Reads once with readSome while `act` runs on another thread after a pause,
// so that the read finds nothing yet and has to wait.
template <typename Act>
std::string readWhile(int fd, PollCall poll, Act act, std::string* bytes = nullptr) {
  pollCalls = 0;
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    act();
  });
  char buffer[64];
  const ssize_t n = readSome(fd, buffer, sizeof buffer, poll);
  const int error = errno;
  other.join();
  if (bytes != nullptr && n > 0) bytes->assign(buffer, static_cast<std::size_t>(n));
  return outcome(n, error);
}

// A terminal ends as a pipe does: once its controlling side has closed, the
// read gives the end of input.
TEST(ReadSome, NonBlockingPipeAndTerminalAreWaitedForWithEitherPoll) {
  struct Case {
    const char* name;
    bool (*open)(int fds[2]);
    PollCall poll;
  };
  const Case cases[] = {
      {"pipe, system poll", testing::closeOnExecPipe, systemPoll},
      {"pipe, device poll", testing::closeOnExecPipe, devicePoll},
      {"terminal, system poll", testing::openPseudoTerminal, systemPoll},
      {"terminal, device poll", testing::openPseudoTerminal, devicePoll},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_TRUE(c.open(fds)) << c.name;
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0) << c.name;
    std::string bytes;
    EXPECT_EQ(readWhile(fds[0], c.poll, [&] { EXPECT_EQ(write(fds[1], "late\n", 5), 5); }, &bytes), "5 bytes")
        << c.name;
    EXPECT_EQ(bytes, "late\n") << c.name;
    EXPECT_LE(pollCalls, 2) << c.name << ": waiting is not a busy loop";
    EXPECT_EQ(readWhile(fds[0], c.poll, [&] { close(fds[1]); }), "end") << c.name;
    EXPECT_LE(pollCalls, 2) << c.name << ": waiting for the end is not a busy loop";
    close(fds[0]);
  }
}

TEST(ReadSome, DescriptorClosedWhileWaitingIsAReadFailure) {
  int fds[2];
  ASSERT_TRUE(testing::closeOnExecPipe(fds));
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  char buffer[8];
  pollCalls = 0;
  const ssize_t n = readSome(fds[0], buffer, sizeof buffer, closingPoll);
  EXPECT_EQ(outcome(n, errno), "EBADF");
  EXPECT_EQ(pollCalls, 1);
  close(fds[1]);
}

// select cannot take a descriptor at or above FD_SETSIZE: such a device is
// read again after short pauses, still a wait and still ended by the end.
TEST(ReadSome, DescriptorBeyondSelectsSetIsStillWaitedFor) {
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max <= FD_SETSIZE)
    GTEST_SKIP() << "no descriptor above " << FD_SETSIZE << " can be opened";
  rlimit raised = previous;
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur <= FD_SETSIZE) raised.rlim_cur = FD_SETSIZE + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  int fds[2];
  ASSERT_TRUE(testing::closeOnExecPipe(fds));
  const int high = fcntl(fds[0], F_DUPFD_CLOEXEC, FD_SETSIZE);
  close(fds[0]);
  ASSERT_GE(high, FD_SETSIZE);
  ASSERT_EQ(fcntl(high, F_SETFL, O_NONBLOCK), 0);
  std::string bytes;
  EXPECT_EQ(readWhile(high, devicePoll, [&] { EXPECT_EQ(write(fds[1], "late\n", 5), 5); }, &bytes), "5 bytes");
  EXPECT_EQ(bytes, "late\n");
  // A loop without the pauses runs through the fake's kSpinCalls at once;
  // with them, the count stays far below it however slow the machine.
  EXPECT_LT(pollCalls, kSpinCalls) << "the pauses are a wait, not a busy loop";
  EXPECT_EQ(readWhile(high, devicePoll, [&] { close(fds[1]); }), "end");
  close(high);
  setrlimit(RLIMIT_NOFILE, &previous);
}

}  // namespace
}  // namespace orbelix::program

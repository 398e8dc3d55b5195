#include "write_all.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "child_process.h"

namespace orbelix::program {
namespace {

using namespace std::chrono_literals;

// A pipe whose writing end is non-blocking and already full of filler bytes.
struct FullPipe {
  FullPipe() {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_TRUE(orbelix::testing::closeOnExecPipe(fds));
    read = fds[0];
    write = fds[1];
    EXPECT_EQ(fcntl(write, F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, '#');
    while (::write(write, block.data(), block.size()) > 0) filled += block.size();
  }
  ~FullPipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  int read = -1;
  int write = -1;
  std::size_t filled = 0;
};

// What a slow reader sees: it starts late and takes small pieces.
std::string drainSlowly(int fd) {
  std::this_thread::sleep_for(50ms);
  std::string all;
  char piece[1000];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n <= 0) return all;
    all.append(piece, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(100us);
  }
}

TEST(WriteAll, FullNonBlockingPipeGetsTheWholeLineOnceDrained) {
  std::string large;
  for (int i = 0; large.size() < 200000; ++i) large += std::to_string(i) + ",";
  // Below PIPE_BUF a write into a full pipe takes nothing (EAGAIN); above,
  // it can also take part of the bytes.
  for (const std::string& line : {std::string("REJECTED\tinvalid_command\n"), large}) {
    FullPipe pipe;
    ASSERT_GT(pipe.filled, 0u);
    std::string seen;
    std::thread reader([&] { seen = drainSlowly(pipe.read); });
    EXPECT_TRUE(writeAll(pipe.write, line));
    EXPECT_TRUE(writeAll(pipe.write, "next\n"));
    close(pipe.write);
    pipe.write = -1;
    reader.join();
    EXPECT_EQ(seen, std::string(pipe.filled, '#') + line + "next\n") << line.size();
  }
}

TEST(WriteAll, ReaderThatGoesAwayEndsTheWait) {
  FullPipe pipe;
  std::thread reader([&] {
    std::this_thread::sleep_for(50ms);
    close(pipe.read);
    pipe.read = -1;
  });
  EXPECT_FALSE(writeAll(pipe.write, "lost\n"));
  reader.join();
}

TEST(WriteAll, OtherFailuresDropTheLine) {
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);  // not open for writing
  ASSERT_GE(devNull, 0);
  EXPECT_FALSE(writeAll(devNull, "lost\n"));
  close(devNull);
  EXPECT_FALSE(writeAll(-1, "lost\n"));
  EXPECT_TRUE(writeAll(-1, ""));
}

}  // namespace
}  // namespace orbelix::program

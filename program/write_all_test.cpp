#include "write_all.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "output_sink_test.h"
#include "poll_fake.h"

namespace orbelix::program {
namespace {

using namespace std::chrono_literals;

// A pipe whose writing end is non-blocking and already full of filler bytes.
struct FullPipe : OutputSink {
  FullPipe() : OutputSink(SinkKind::pipe), filled(fill()) {}
  std::size_t filled;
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

// A full terminal (paused by the user) is waited for as a full pipe is, also
// where poll cannot wait on it and answers POLLNVAL at once (macOS's
// /dev/tty): the line
// goes out once the reader drains, and the wait is not a busy loop.
TEST(WriteAll, FullNonBlockingPipeOrTerminalIsWaitedForWithEitherPoll) {
  const std::string line = "REJECTED\tinvalid_command\n";
  for (const SinkKind kind : {SinkKind::pipe, SinkKind::terminal}) {
    for (const PollCall poll : {systemPoll, devicePoll}) {
      const std::string name = std::string(sinkName(kind)) + ", " + pollName(poll);
      OutputSink sink(kind);
      const std::size_t filled = sink.fill();
      ASSERT_GT(filled, 0u) << name;
      std::string seen;
      std::thread reader([&] { seen = drainSlowly(sink.read); });
      pollCalls = 0;
      EXPECT_TRUE(writeAll(sink.write, line, poll)) << name;
      EXPECT_GE(pollCalls, 1) << name << ": the line had to wait";
      EXPECT_LE(pollCalls, 10) << name << ": waiting is not a busy loop";
      sink.closeWriter();
      reader.join();
      EXPECT_EQ(seen, std::string(filled, '#') + line) << name;
    }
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

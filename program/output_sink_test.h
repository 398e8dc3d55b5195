// For the tests of the writes: what a program writes to, a pipe or a
// terminal, and the end the test reads it from.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "pseudo_terminal.h"

namespace orbelix::program {

enum class SinkKind { pipe, terminal };

inline const char* sinkName(SinkKind kind) { return kind == SinkKind::pipe ? "pipe" : "terminal"; }

struct OutputSink {
  explicit OutputSink(SinkKind kind) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (kind == SinkKind::pipe) {
      EXPECT_TRUE(orbelix::testing::closeOnExecPipe(fds));
      read = fds[0];
      write = fds[1];
    } else {
      // The terminal is the program's end; what it writes arrives, as is, on
      // the controlling side.
      EXPECT_TRUE(orbelix::testing::openPseudoTerminal(fds));
      write = fds[0];
      read = fds[1];
      EXPECT_TRUE(orbelix::testing::passOutputAsIs(write));
    }
  }
  ~OutputSink() {
    if (read >= 0) close(read);
    closeWriter();
  }
  // Makes the writing end non-blocking and writes filler bytes into it until
  // it takes no more; how many it took. A terminal moves bytes on to its
  // controlling side a little later, so it is full only when it still takes
  // nothing after a pause.
  std::size_t fill() {
    EXPECT_EQ(fcntl(write, F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, '#');
    std::size_t filled = 0;
    std::size_t before;
    do {
      before = filled;
      for (ssize_t n; (n = ::write(write, block.data(), block.size())) > 0;) filled += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (filled != before);
    return filled;
  }
  void closeWriter() {
    if (write >= 0) close(write);
    write = -1;
  }
  // Everything until the writing end is closed (a terminal's controlling side
  // then reads EIO, a pipe the end).
  std::string readAll() const {
    std::string all;
    char piece[4096];
    for (ssize_t n; (n = ::read(read, piece, sizeof piece)) > 0;) all.append(piece, static_cast<std::size_t>(n));
    return all;
  }
  int read = -1;
  int write = -1;
};

}  // namespace orbelix::program

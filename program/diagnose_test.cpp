// diagnose() writing its line to standard error: a pipe or a terminal that can
// take it gets it, also where poll cannot look at it (macOS's /dev/tty); one
// that cannot take it now loses it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "diagnostics.h"
#include "output_sink_test.h"
#include "poll_fake.h"

namespace orbelix::program {
namespace {

using namespace std::chrono_literals;

// The diagnostics on, as "p", with `poll` looking at standard error, and
// standard error pointed at `fd`; all as before afterwards.
class DiagnosingTo {
 public:
  DiagnosingTo(int fd, PollCall poll) {
    if (const char* value = std::getenv(kVariable)) previous_ = value;
    setenv(kVariable, "1", 1);
    startDiagnostics("p");
    setDiagnosticsPollForTesting(poll);
    savedStderr_ = dup(STDERR_FILENO);
    EXPECT_GE(dup2(fd, STDERR_FILENO), 0);
  }
  ~DiagnosingTo() {
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    unsetenv(kVariable);
    startDiagnostics("p");  // off again
    setDiagnosticsPollForTesting(::poll);
    if (previous_) setenv(kVariable, previous_->c_str(), 1);
  }

 private:
  static constexpr const char* kVariable = "ORBELIX_DIAGNOSTICS";
  std::optional<std::string> previous_;
  int savedStderr_ = -1;
};

TEST(Diagnose, PipeOrTerminalThatHasRoomGetsTheLineWithEitherPoll) {
  for (const SinkKind kind : {SinkKind::pipe, SinkKind::terminal}) {
    for (const PollCall poll : {systemPoll, devicePoll}) {
      const std::string name = std::string(sinkName(kind)) + ", " + pollName(poll);
      OutputSink sink(kind);
      {
        DiagnosingTo stderrAt(sink.write, poll);
        diagnose("op", "detail");
      }
      sink.closeWriter();
      EXPECT_EQ(sink.readAll(), "p: op: detail\n") << name;
    }
  }
}

// A standard error that is full and blocking: a look that waited, or that
// took a device's POLLNVAL for room, would hold the program up until the
// reader drains, and the line would then arrive after the filler. What the
// reader gets shows it, however slow the machine.
TEST(Diagnose, FullPipeOrTerminalLosesTheLineAtOnceWithEitherPoll) {
  for (const SinkKind kind : {SinkKind::pipe, SinkKind::terminal}) {
    for (const PollCall poll : {systemPoll, devicePoll}) {
      const std::string name = std::string(sinkName(kind)) + ", " + pollName(poll);
      OutputSink sink(kind);
      const std::size_t filled = sink.fill();
      ASSERT_EQ(fcntl(sink.write, F_SETFL, 0), 0) << name;
      std::string seen;
      std::thread reader([&] {
        std::this_thread::sleep_for(500ms);
        seen = sink.readAll();
      });
      {
        DiagnosingTo stderrAt(sink.write, poll);
        diagnose("op", "detail");
      }
      sink.closeWriter();
      reader.join();
      EXPECT_EQ(seen, std::string(filled, '#')) << name;
    }
  }
}

}  // namespace
}  // namespace orbelix::program

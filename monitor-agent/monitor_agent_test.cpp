// The real monitor-agent executable, driven over its standard input and
// output the way the desktop application drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "pseudo_terminal.h"

namespace {

using orbelix::testing::ChildOptions;
using orbelix::testing::ChildProcess;
using orbelix::testing::runProgram;
using namespace std::chrono_literals;

const std::string kAgent = ORBELIX_BIN_DIR "/monitor-agent";
const std::string kHello = "HELLO\t" + std::string(43, 'k') + "\n";

const std::string kReady = R"({"type":"agent.status","ts":T,"status":"READY","detail":"macos"})" "\n";
const std::string kStopped = R"({"type":"agent.status","ts":T,"status":"STOPPED","detail":"macos"})" "\n";
const std::vector<std::string> kCycle = {
    R"({"type":"process.start","ts":T,"pid":4001,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})" "\n",
    R"({"type":"net.connection","ts":T,"pid":4002,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})" "\n",
    R"({"type":"usb.mount","ts":T,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"})" "\n",
    R"({"type":"usb.file_copy","ts":T,"drive":"E:","path":"E:\\clients-export.xlsx","size":24576,"screenshotB64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA"})" "\n",
    R"({"type":"print.job","ts":T,"document":"contract.pdf","printer":"Microsoft Print to PDF"})" "\n",
    R"({"type":"process.stop","ts":T,"pid":4001,"name":"demo-app"})" "\n",
    R"({"type":"process.start","ts":T,"pid":4007,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})" "\n",
};

std::string errorLine(const std::string& code) {
  return R"({"type":"agent.status","ts":T,"status":"ERROR","detail":")" + code + "\"}\n";
}

ChildOptions withArgs(std::vector<std::string> args) {
  ChildOptions options;
  options.args = std::move(args);
  return options;
}

ChildOptions withInterval(const std::string& ms) {
  ChildOptions options;
  options.setEnv["ORBELIX_MONITOR_POLL_MS"] = ms;
  return options;
}

std::uint64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// Replaces the one "ts" value of every line by T, after checking that it is
// a plain number within a minute of the test's own clock.
std::string withoutTs(const std::string& lines) {
  static const std::regex ts(R"re("ts":(0|[1-9][0-9]*),)re");
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string::npos ? lines.size() : end + 1;
    const std::string line = lines.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(line, match, ts)) {
      const std::uint64_t value = std::stoull(match[1].str());
      const std::uint64_t now = nowMs();
      EXPECT_TRUE(value + 60000 > now && value < now + 60000) << "implausible ts in " << line;
      out += match.prefix().str() + "\"ts\":T," + match.suffix().str();
    } else {
      out += line;
    }
    start = end;
  }
  return out;
}

// The next line with its ts replaced; empty at a time-out or the end.
std::string nextLine(ChildProcess& agent, std::chrono::milliseconds timeout = 10s) {
  auto line = agent.readLine(timeout);
  return line ? withoutTs(*line) : std::string();
}

// Reads demo events up to STOPPED and returns how many came before it;
// fails on anything else.
int eventsUntilStopped(ChildProcess& agent) {
  for (int events = 0;; ++events) {
    const std::string line = nextLine(agent);
    if (line == kStopped) return events;
    if (events >= static_cast<int>(kCycle.size()) || line != kCycle[events]) {
      ADD_FAILURE() << "unexpected line: " << line;
      return -1;
    }
  }
}

TEST(MonitorAgent, WholeSession) {
  ChildProcess agent(kAgent, withInterval("250"));
  ASSERT_TRUE(agent.write(kHello));
  EXPECT_EQ(nextLine(agent), kReady);
  for (const auto& event : kCycle) EXPECT_EQ(nextLine(agent), event);
  ASSERT_TRUE(agent.write("STOP\n"));
  EXPECT_EQ(nextLine(agent), kStopped);
  const auto result = agent.wait();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

TEST(MonitorAgent, HandshakeFailuresWriteOnlyTheErrorRecord) {
  struct Case {
    const char* name;
    std::string input;
    std::string code;
  };
  const Case cases[] = {
      {"nothing written", "", "hello_required"},
      {"HELLO alone", "HELLO\n", "capability_required"},
      {"empty capability", "HELLO\t\n", "invalid_capability"},
      {"lower-case hello", "hello\t" + std::string(43, 'k') + "\n", "hello_required"},
      {"capability of 42 bytes", "HELLO\t" + std::string(42, 'k') + "\n", "invalid_capability"},
      {"0xFF", "HELLO\t\xFF\n", "invalid_utf8"},
      {"257 bytes with LF", "HELLO\t" + std::string(250, 'k') + "\n", "line_too_large"},
      {"failure decided by the first line only", "HELLO\nSTOP\n", "capability_required"},
  };
  for (const auto& c : cases) {
    const auto result = runProgram(kAgent, c.input, withInterval("250"));
    EXPECT_EQ(withoutTs(result.out), errorLine(c.code)) << c.name;
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }
}

TEST(MonitorAgent, StandardInputNotOpenIsHelloRequired) {
  ChildOptions options = withInterval("250");
  options.stdinClosed = true;
  const auto result = runProgram(kAgent, "", options);
  EXPECT_EQ(withoutTs(result.out), errorLine("hello_required"));
  EXPECT_EQ(result.exitCode, 1);
}

TEST(MonitorAgent, ReadFailureIsStdinReadFailed) {
  const char* redirections[] = {
      "</",           // a directory: reading it fails with EISDIR
      "0>/dev/null",  // open, but only for writing: EBADF
  };
  for (const char* redirection : redirections) {
    const auto result =
        runProgram("/bin/sh", "", withArgs({"-c", std::string("exec \"$0\" ") + redirection, kAgent}));
    EXPECT_EQ(withoutTs(result.out), errorLine("stdin_read_failed")) << redirection;
    EXPECT_EQ(result.exitCode, 1) << redirection;
  }
}

TEST(MonitorAgent, ReadFailureAfterTheHandshakeStops) {
#ifndef __linux__
  GTEST_SKIP() << "fails the read through Linux's reset of a socket closed with unread bytes";
#endif
  // Standard input is one end of a socket pair. The test's end is closed
  // with bytes unread in it, so that the watcher's read after the line
  // already sent fails with ECONNRESET.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ChildOptions options = withInterval("60000");
  options.stdinFd = fds[0];
  ChildProcess agent(kAgent, options);
  ASSERT_EQ(write(fds[1], kHello.data(), kHello.size()), static_cast<ssize_t>(kHello.size()));
  EXPECT_EQ(nextLine(agent), kReady);
  ASSERT_EQ(write(fds[1], "x\n", 2), 2);  // not a stop line
  ASSERT_EQ(write(fds[0], "u", 1), 1);    // unread in the test's end
  close(fds[1]);
  EXPECT_GE(eventsUntilStopped(agent), 0);
  const auto result = agent.wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  close(fds[0]);
}

// Hands the read end of `fds`, made non-blocking, to the agent as its
// standard input, and writes the handshake and the stop line late: the agent
// waits for each, in the handshake and in its stdin watcher.
void expectLateLinesWaitedFor(int fds[2]) {
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  ChildOptions options = withInterval("60000");
  options.stdinFd = fds[0];
  ChildProcess agent(kAgent, options);
  close(fds[0]);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(write(fds[1], kHello.data(), kHello.size()), static_cast<ssize_t>(kHello.size()));
  EXPECT_EQ(nextLine(agent), kReady);
  EXPECT_EQ(nextLine(agent), kCycle[0]);
  EXPECT_EQ(nextLine(agent, 300ms), "");  // the watcher waits: no STOPPED
  ASSERT_EQ(write(fds[1], "STOP\n", 5), 5);
  EXPECT_EQ(nextLine(agent), kStopped);
  const auto result = agent.wait();
  EXPECT_EQ(result.exitCode, 0);
  close(fds[1]);
}

// A parent may hand over a descriptor that it made non-blocking.
TEST(MonitorAgent, NonBlockingStandardInputWaitsForLateLines) {
  int fds[2];
  ASSERT_TRUE(orbelix::testing::closeOnExecPipe(fds));
  expectLateLinesWaitedFor(fds);
}

// A terminal left non-blocking, as a shell or an earlier program may leave
// one, is waited on as a pipe is. That the wait is no busy loop where poll
// cannot look at a terminal (macOS's) is readSome's test, with a poll that
// answers as macOS's does: Linux's poll waits on a terminal.
TEST(MonitorAgent, NonBlockingTerminalAsStandardInputIsWaitedOn) {
  int fds[2];
  ASSERT_TRUE(orbelix::testing::openPseudoTerminal(fds));
  expectLateLinesWaitedFor(fds);
}

long childrenMaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// Writes 100 MB of spaces from a 1 MB block: the test itself stays small, as
// the children it forks count its pages until they exec.
bool writeHundredMegabytes(ChildProcess& agent) {
  const std::string block(1u << 20, ' ');
  for (int i = 0; i < 100; ++i) {
    if (!agent.write(block)) return false;
  }
  return true;
}

TEST(MonitorAgent, HundredMegabyteLinesCostNoMemory) {
  {
    ChildProcess agent(kAgent, withInterval("250"));
    ASSERT_TRUE(agent.write("HELLO\t"));
    ASSERT_TRUE(writeHundredMegabytes(agent));
    ASSERT_TRUE(agent.write("\n"));
    EXPECT_EQ(nextLine(agent), errorLine("line_too_large"));
    EXPECT_EQ(agent.wait().exitCode, 1);
  }
  {
    // The watcher finds STOP after any amount of leading whitespace.
    ChildProcess agent(kAgent, withInterval("60000"));
    ASSERT_TRUE(agent.write(kHello));
    EXPECT_EQ(nextLine(agent), kReady);
    ASSERT_TRUE(writeHundredMegabytes(agent));
    ASSERT_TRUE(agent.write("\tSTOP\n"));
    EXPECT_GE(eventsUntilStopped(agent), 0);
    EXPECT_EQ(agent.wait().exitCode, 0);
  }
  EXPECT_LT(childrenMaxRssKb(), 32 * 1024) << "an agent kept a long line in memory";
}

TEST(MonitorAgent, HandshakeAndStopInOneWrite) {
  // At 60 s per event, only the stop line can end the session in time. The
  // watcher starts after READY, so the first record may come before it sees
  // the line, but no second one.
  ChildProcess agent(kAgent, withInterval("60000"));
  ASSERT_TRUE(agent.write(kHello + "STOP\n"));
  EXPECT_EQ(nextLine(agent), kReady);
  const int events = eventsUntilStopped(agent);
  EXPECT_TRUE(events == 0 || events == 1) << events;
  const auto result = agent.wait();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(MonitorAgent, RecordsComeAtLeastTheIntervalApart) {
  // No fixed schedule to catch up with: each gap is the whole interval or
  // more (a truncated ts may show one millisecond less).
  ChildProcess agent(kAgent, withInterval("250"));
  ASSERT_TRUE(agent.write(kHello));
  static const std::regex ts(R"re("ts":([0-9]+),)re");
  std::vector<std::uint64_t> stamps;
  for (int i = 0; i < 7; ++i) {
    const auto line = agent.readLine(10s);
    std::smatch match;
    ASSERT_TRUE(line && std::regex_search(*line, match, ts)) << (line ? *line : "no line");
    if (i > 0) stamps.push_back(std::stoull(match[1].str()));  // READY is not a cycle
  }
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i] - stamps[i - 1], 249u) << i;
  ASSERT_TRUE(agent.write("STOP\n"));
  EXPECT_EQ(agent.wait().exitCode, 0);
}

TEST(MonitorAgent, LinesThatStop) {
  const std::string lines[] = {
      "STOP\n", " STOP\n", "\tSTOP\r\n", "STOPPED\n", "STOP and more words\n", "\f\r STOP",
  };
  for (const auto& line : lines) {
    ChildProcess agent(kAgent, withInterval("60000"));
    ASSERT_TRUE(agent.write(kHello));
    EXPECT_EQ(nextLine(agent), kReady);
    ASSERT_TRUE(agent.write(line));
    if (line.back() != '\n') {
      ASSERT_TRUE(agent.write("\n"));
    }
    EXPECT_GE(eventsUntilStopped(agent), 0) << line;
    EXPECT_EQ(agent.wait().exitCode, 0) << line;
  }
}

TEST(MonitorAgent, LinesThatDoNotStop) {
  ChildProcess agent(kAgent, withInterval("250"));
  ASSERT_TRUE(agent.write(kHello + "stop\nxSTOP\nSTO\n\n \t\r\n\vSTOP\nS T O P\n" +
                          std::string(5000, 'x') + "STOP\n"));
  EXPECT_EQ(nextLine(agent), kReady);
  // Three intervals after the lines arrived, the events are still going.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nextLine(agent), kCycle[i]);
  ASSERT_TRUE(agent.write("STOP\n"));
  EXPECT_EQ(nextLine(agent), kStopped);
  EXPECT_EQ(agent.wait().exitCode, 0);
}

TEST(MonitorAgent, StandardInputClosedAfterTheHandshake) {
  // At 60 s per event, the end of input must stop the agent before a
  // second event could be due.
  const auto result = runProgram(kAgent, kHello, withInterval("60000"));
  const std::string out = withoutTs(result.out);
  EXPECT_TRUE(out == kReady + kStopped || out == kReady + kCycle[0] + kStopped) << out;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

TEST(MonitorAgent, ParentStopsReadingEarly) {
  ChildProcess agent(kAgent, withInterval("250"));
  ASSERT_TRUE(agent.write(kHello));
  EXPECT_EQ(nextLine(agent), kReady);
  agent.closeStdout();
  // Let a few events and their failed writes go by.
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(agent.write("STOP\n"));
  const auto result = agent.wait(10s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

TEST(MonitorAgent, FullNonBlockingOutputStillGetsWholeLines) {
  // READY meets a full pipe and has to wait for the late reader; the stop
  // request is in before the agent can go on.
  ChildOptions options = withInterval("60000");
  options.stdoutFull = true;
  ChildProcess agent(kAgent, options);
  ASSERT_TRUE(agent.write(kHello + "STOP\n"));
  std::this_thread::sleep_for(300ms);
  auto result = agent.wait();
  ASSERT_NE(result.out.find_first_not_of('\0'), std::string::npos) << "nothing after the filler";
  const std::string out = withoutTs(result.out.substr(result.out.find_first_not_of('\0')));
  EXPECT_TRUE(out == kReady + kStopped || out == kReady + kCycle[0] + kStopped) << out;
  EXPECT_EQ(result.exitCode, 0);
}

TEST(MonitorAgent, WatcherThatCannotStartEndsTheAgent) {
#if !defined(__linux__)
  GTEST_SKIP() << "limits the agent with Linux's prlimit";
#elif defined(ORBELIX_SANITIZE)
  GTEST_SKIP() << "the sanitizer runtime cannot start under an address-space limit";
#else
  // The default thread stack follows RLIMIT_STACK; 64 GiB of it cannot fit
  // in a 1 GiB address space, so pthread_create fails.
  const auto result = runProgram("/usr/bin/prlimit", kHello,
                                 withArgs({"--stack=68719476736", "--as=1073741824", kAgent}));
  EXPECT_EQ(withoutTs(result.out), kReady);
  EXPECT_NE(result.err.find("failed to spawn thread"), std::string::npos) << result.err;
  EXPECT_NE(result.exitCode, 0);
#endif
}

}  // namespace

// The real input-agent with the input stand-in: bytes in, reply lines and
// the event log compared byte for byte.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace orbelix::input {
namespace {

using orbelix::testing::ChildOptions;
using orbelix::testing::ChildProcess;
using orbelix::testing::ChildResult;
using orbelix::testing::readFile;
using orbelix::testing::runProgram;
using orbelix::testing::TempDir;
using namespace std::chrono_literals;

const std::string kAgent = std::string(ORBELIX_BIN_DIR) + "/input-agent";
const std::string kCap = "Zx9-_qwertyuiopasdfghjklzxcvbnmQWERTYUIOP0123";
const std::string kHello = "HELLO\t" + kCap + "\n";
const std::string kReady = "READY\tmacos\n";
const std::string kStopped = "STOPPED\tmacos\n";

// One command line: verb, the capability, the arguments, then `end`.
std::string cmd(std::string_view verb, std::vector<std::string> args = {},
                std::string_view end = "\n") {
  std::string s(verb);
  s += "\t" + kCap;
  for (const auto& a : args) s += "\t" + a;
  s += end;
  return s;
}

std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A temp dir with the event log in it, and an 800 x 600 display at the origin.
struct Agent {
  TempDir dir;
  std::string log = dir.file("events.log");
  ChildOptions options;

  Agent() {
    options.setEnv = {{"ORBELIX_INPUT_EVENTS", log}, {"ORBELIX_INPUT_DISPLAY", "0,0,800,600"}};
    options.unsetEnv = {"ORBELIX_INPUT_TRUSTED", "ORBELIX_INPUT_POST_ALLOWED", "ORBELIX_INPUT_KEYBOARD",
                        "ORBELIX_INPUT_EVENT_LIMIT"};
  }
  ChildResult run(const std::string& input) { return runProgram(kAgent, input, options); }
  std::string events() const { return exists(log) ? readFile(log) : "(no log)"; }
};

TEST(InputAgentE2E, HandshakeFailuresWriteOneErrorLine) {
  struct Case {
    std::string input;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"", "hello_required"},
      {"\n", "hello_required"},
      {"hello\t" + kCap + "\n", "hello_required"},
      {"HELLO " + kCap + "\n", "hello_required"},
      {"HELLO\n", "capability_required"},
      {"HELLO\t\n", "invalid_capability"},
      {"HELLO\t" + kCap + "\t\n", "invalid_capability"},
      {"HELLO\t" + std::string(42, 'a') + "\n", "invalid_capability"},
      {"HELLO\t" + std::string(129, 'a') + "\n", "invalid_capability"},
      {"HELLO\t" + kCap + " \n", "invalid_capability"},
      {"HELLO\t" + std::string(504, 'a') + "\r\n", "invalid_capability"},  // 512 bytes: read
      {"HELLO\t" + std::string(505, 'a') + "\r\n", "line_too_large"},      // 513 bytes
      {"HELLO\t\xff\n", "invalid_utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Agent agent;
    // Nothing after a failed handshake is read.
    ChildResult r = agent.run(c.input + cmd("KEY", {"KeyA", "down"}));
    EXPECT_EQ(r.out, "ERROR\t" + c.code + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(agent.log));
  }

  Agent closed;
  closed.options.stdinClosed = true;
  ChildResult r = closed.run("");
  EXPECT_EQ(r.out, "ERROR\thello_required\n");
  EXPECT_EQ(r.exitCode, 1);

  // Standard input that cannot be read: a directory (EISDIR), or a
  // descriptor open only for writing (EBADF).
  for (const char* redirection : {"< /", "0>/dev/null"}) {
    ChildOptions shell;
    shell.args = {"-c", "exec '" + kAgent + "' " + redirection};
    r = runProgram("/bin/sh", "", shell);
    EXPECT_EQ(r.out, "ERROR\tstdin_read_failed\n") << redirection;
    EXPECT_EQ(r.exitCode, 1) << redirection;
  }
}

TEST(InputAgentE2E, ReadFailureAfterReadyIsFatalUnlikeTheEndOfInput) {
#ifndef __linux__
  GTEST_SKIP() << "fails the read through Linux's reset of a socket closed with unread bytes";
#endif
  // Standard input is one end of a socket pair. The test's end is closed
  // with bytes unread in it, so that the agent's read after the lines
  // already sent fails with ECONNRESET.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Agent agent;
  agent.options.stdinFd = fds[0];
  ChildProcess child(kAgent, agent.options);
  const std::string first = kHello + cmd("KEY", {"KeyQ", "down"});
  ASSERT_EQ(write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(child.readLine(), kReady);
  const std::string refused = cmd("NOPE");
  ASSERT_EQ(write(fds[1], refused.data(), refused.size()), static_cast<ssize_t>(refused.size()));
  ASSERT_EQ(write(fds[0], "u", 1), 1);  // unread in the test's end
  close(fds[1]);
  const ChildResult r = child.wait();
  EXPECT_EQ(r.out, "REJECTED\tinvalid_command\nERROR\tstdin_read_failed\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(agent.events(), "key 12 down\n");  // nothing released on the way out
  close(fds[0]);
}

// A parent may hand over a descriptor that it made non-blocking: the agent
// waits for late lines, in the handshake and after READY.
TEST(InputAgentE2E, NonBlockingStandardInputWaitsForLateLines) {
  int fds[2];
  ASSERT_TRUE(orbelix::testing::closeOnExecPipe(fds));
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  Agent agent;
  agent.options.stdinFd = fds[0];
  ChildProcess child(kAgent, agent.options);
  close(fds[0]);
  const std::string later = cmd("KEY", {"KeyQ", "down"}) + cmd("STOP");
  for (const std::string& bytes : {kHello, later}) {
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  const ChildResult r = child.wait();
  EXPECT_EQ(r.out, kReady + kStopped);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(agent.events(), "key 12 down\nkey 12 up\n");
  close(fds[1]);
}

TEST(InputAgentE2E, AccessibilityThenDisplayAreCheckedBeforeReady) {
  struct Case {
    std::string trusted;
    std::string postAllowed;
    std::string display;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"0", "", "0,0,800,600", "ERROR\taccessibility_required\n"},
      {"0", "", "garbage", "ERROR\taccessibility_required\n"},
      // Trusted, but the system does not let it post: no READY.
      {"1", "0", "0,0,800,600", "ERROR\taccessibility_required\n"},
      {"", "0", "garbage", "ERROR\taccessibility_required\n"},
      {"0", "0", "0,0,800,600", "ERROR\taccessibility_required\n"},
      {"1", "", "0,0,0,600", "ERROR\tdisplay_unavailable\n"},
      {"", "1", "0,0,800,-1", "ERROR\tdisplay_unavailable\n"},
      {"", "", "0,0,800", "ERROR\tdisplay_unavailable\n"},
      {"", "", "garbage", "ERROR\tdisplay_unavailable\n"},
      {"", "", "", kReady},
      {"yes", "yes", "-1920,-0.5,1920,1080", kReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trusted + " / " + c.postAllowed + " / " + c.display);
    Agent agent;
    agent.options.setEnv["ORBELIX_INPUT_TRUSTED"] = c.trusted;
    agent.options.setEnv["ORBELIX_INPUT_POST_ALLOWED"] = c.postAllowed;
    agent.options.setEnv["ORBELIX_INPUT_DISPLAY"] = c.display;
    ChildResult r = agent.run(kHello + cmd("WHEEL", {"0", "1"}));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.out == kReady ? 0 : 1);
    EXPECT_EQ(agent.events(), c.out == kReady ? "scroll -1 0\n" : "(no log)");
  }

  // The handshake comes first.
  Agent untrusted;
  untrusted.options.setEnv["ORBELIX_INPUT_TRUSTED"] = "0";
  EXPECT_EQ(untrusted.run("HELLO\n").out, "ERROR\tcapability_required\n");
}

// A display so large that MOVE would map beyond the doubles' range (3e303
// points wide: 3e303 × 32768 is infinite; or 2.7e303 wide with its far edge
// beyond 1.8e308) is refused like one without area; on one that is taken,
// every position logged is a finite number.
TEST(InputAgentE2E, NoPositionBeyondTheDoublesRangeIsPostedOrLogged) {
  const std::string tooWide = "3" + std::string(303, '0');
  const std::string wideEnough = "27" + std::string(302, '0');
  const std::string farOut = "179768" + std::string(303, '0');
  for (const std::string& display :
       {"0,0," + tooWide + ",900", "0,0,900," + tooWide, farOut + ",0," + wideEnough + ",600"}) {
    SCOPED_TRACE(display.substr(0, 12));
    Agent agent;
    agent.options.setEnv["ORBELIX_INPUT_DISPLAY"] = display;
    ChildResult r = agent.run(kHello + cmd("MOVE", {"32768", "0"}));
    EXPECT_EQ(r.out, "ERROR\tdisplay_unavailable\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(agent.events(), "(no log)");
  }

  Agent wide;
  wide.options.setEnv["ORBELIX_INPUT_DISPLAY"] = "-" + farOut + ",0," + wideEnough + ",900";
  ChildResult r = wide.run(kHello + cmd("MOVE", {"32768", "0"}) + cmd("MOVE", {"65535", "65535"}) +
                           cmd("BUTTON", {"left", "down"}));
  EXPECT_EQ(r.out, kReady);
  const std::string log = wide.events();
  EXPECT_EQ(log.find_first_not_of("mouse -0123456789.\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;  // the release at the end of input too
}

// A session written in one go with the handshake, with every line ending in
// `end`: commands are carried out silently, refusals answered, and what is
// still held at the end of input released.
void playSession(std::string_view end) {
  Agent agent;
  std::string input = "HELLO\t" + kCap + std::string(end);
  for (auto line : std::vector<std::string>{
           cmd("BUTTON", {"left", "down"}, end), cmd("MOVE", {"100", "100"}, end),
           cmd("BUTTON", {"left", "up"}, end), cmd("STOP\tA" + kCap.substr(1), {}, end),
           cmd("MOVE", {"+0", "00065535"}, end), cmd("stop", {}, end),
           cmd("BUTTON", {"middle", "down"}, end), cmd("MOVE", {"-0", "1"}, end),
           cmd("MOVE", {"65535", "0"}, end), cmd("WHEEL", {"10", "-120"}, end),
           cmd("KEY", {"ShiftLeft", "down"}, end), cmd("KEY", {"Key_A", "down"}, end),
           cmd("KEY", {"KeyA", "down"}, end), cmd("KEY", {"KeyA", "up"}, end),
           cmd("HELLO", {}, end), cmd("RELEASE_ALL", {}, end), cmd("RELEASE_ALL", {}, end),
           cmd("KEY", {"Digit1", "down"}, end), cmd("BUTTON", {"right", "down"}, end),
           std::string(end), cmd("STOP", {""}, end)}) {
    input += line;
  }
  ChildResult r = agent.run(input);
  EXPECT_EQ(r.out, kReady +
                       "REJECTED\tcapability_mismatch\n"
                       "REJECTED\tinvalid_command\n"
                       "REJECTED\tinvalid_coordinate\n"
                       "REJECTED\tinvalid_key_code\n"
                       "REJECTED\tinvalid_command\n"
                       "REJECTED\tcapability_mismatch\n"
                       "REJECTED\tinvalid_command\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(agent.events(),
            "mouse 1 400 300 0\n"
            "mouse 6 1.2207217517357138 0.9155413138017853 0\n"
            "mouse 2 1.2207217517357138 0.9155413138017853 0\n"
            // 65535: the last point row and column, inside the display.
            "mouse 5 0 599 0\n"
            "mouse 25 0 599 2\n"
            "mouse 27 799 0 2\n"
            "scroll 120 -10\n"
            "key 56 down\n"
            "key 0 down\n"
            "key 0 up\n"
            "key 56 up\n"
            "mouse 26 799 0 2\n"
            "key 18 down\n"
            "mouse 3 799 0 1\n"
            // End of input: keys first, then buttons.
            "key 18 up\n"
            "mouse 4 799 0 1\n");
}

TEST(InputAgentE2E, SessionWithLfLines) { playSession("\n"); }
TEST(InputAgentE2E, SessionWithCrLfLines) { playSession("\r\n"); }

// The key left of 1 is typed with the code it has on the keyboard type the
// system reports, and released at the end of input with the same code.
TEST(InputAgentE2E, BackquoteIsPostedWithTheCodeOfTheKeyboardType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "50"}, {"ansi", "50"}, {"iso", "10"}, {"jis", "50"}, {"unknown", "50"}};
  for (const auto& [keyboard, code] : cases) {
    SCOPED_TRACE(keyboard);
    Agent agent;
    agent.options.setEnv["ORBELIX_INPUT_KEYBOARD"] = keyboard;
    ChildResult r = agent.run(kHello + cmd("KEY", {"Backquote", "down"}) + cmd("KEY", {"Digit1", "down"}));
    EXPECT_EQ(r.out, kReady);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(agent.events(), "key " + code + " down\nkey 18 down\nkey " + code + " up\nkey 18 up\n");
  }
}

TEST(InputAgentE2E, MultipleClicksShowTheirCountInTheLog) {
  Agent agent;
  ChildProcess child(kAgent, agent.options);
  const std::string leftClick = cmd("BUTTON", {"left", "down"}) + cmd("BUTTON", {"left", "up"});
  const std::string rightClick = cmd("BUTTON", {"right", "down"}) + cmd("BUTTON", {"right", "up"});
  // A triple click, a click far from it, a double click of another button;
  // the refusal shows that all of it has been carried out.
  ASSERT_TRUE(child.write(kHello + repeat(leftClick, 3) + cmd("MOVE", {"0", "0"}) + leftClick +
                          repeat(rightClick, 2) + cmd("NOPE")));
  EXPECT_EQ(child.readLine(), kReady);
  EXPECT_EQ(child.readLine(), "REJECTED\tinvalid_command\n");
  // Longer than the stand-in's interval of 500 ms: a click of its own.
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(child.write(rightClick + cmd("STOP")));
  EXPECT_EQ(child.readLine(), kStopped);
  EXPECT_EQ(child.wait().exitCode, 0);
  EXPECT_EQ(agent.events(),
            "mouse 1 400 300 0\n"
            "mouse 2 400 300 0\n"
            "mouse 1 400 300 0 2\n"
            "mouse 2 400 300 0 2\n"
            "mouse 1 400 300 0 3\n"
            "mouse 2 400 300 0 3\n"
            "mouse 5 0 0 0\n"
            "mouse 1 0 0 0\n"
            "mouse 2 0 0 0\n"
            "mouse 3 0 0 1\n"
            "mouse 4 0 0 1\n"
            "mouse 3 0 0 1 2\n"
            "mouse 4 0 0 1 2\n"
            "mouse 3 0 0 1\n"
            "mouse 4 0 0 1\n");
}

// A double-click-and-drag: the drag carries the press's count of 2, as its
// release does; the next press, far from it, and its drag count 1 again.
TEST(InputAgentE2E, DragsCarryTheirPressesCountInTheLog) {
  Agent agent;
  ChildResult r = agent.run(kHello + cmd("BUTTON", {"left", "down"}) + cmd("BUTTON", {"left", "up"}) +
                            cmd("BUTTON", {"left", "down"}) + cmd("MOVE", {"0", "0"}) + cmd("BUTTON", {"left", "up"}) +
                            cmd("BUTTON", {"left", "down"}) + cmd("MOVE", {"65535", "0"}) + cmd("STOP"));
  EXPECT_EQ(r.out, kReady + kStopped);
  EXPECT_EQ(agent.events(),
            "mouse 1 400 300 0\n"
            "mouse 2 400 300 0\n"
            "mouse 1 400 300 0 2\n"
            "mouse 6 0 0 0 2\n"
            "mouse 2 0 0 0 2\n"
            "mouse 1 0 0 0\n"
            "mouse 6 799 0 0\n"
            "mouse 2 799 0 0\n");
}

TEST(InputAgentE2E, StopReleasesHeldInputBeforeStopped) {
  Agent agent;
  ChildProcess child(kAgent, agent.options);
  ASSERT_TRUE(child.write(kHello));
  EXPECT_EQ(child.readLine(), kReady);
  // Each reply is there before the next line is written.
  ASSERT_TRUE(child.write(cmd("STOP", {"x"})));
  EXPECT_EQ(child.readLine(), "REJECTED\tinvalid_command\n");
  ASSERT_TRUE(child.write(cmd("KEY", {"ControlLeft", "down"}) + cmd("BUTTON", {"right", "down"}) +
                          cmd("STOP")));
  EXPECT_EQ(child.readLine(), kStopped);
  EXPECT_EQ(readFile(agent.log), "key 59 down\nmouse 3 400 300 1\nkey 59 up\nmouse 4 400 300 1\n");
  ChildResult r = child.wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(InputAgentE2E, EndOfInputReleasesHeldInputSilently) {
  Agent agent;
  // The last line may end without its LF.
  ChildResult r = agent.run(kHello + cmd("KEY", {"End", "down"}) + cmd("BUTTON", {"left", "down"}, ""));
  EXPECT_EQ(r.out, kReady);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(agent.events(), "key 119 down\nmouse 1 400 300 0\nkey 119 up\nmouse 2 400 300 0\n");

  Agent idle;
  r = idle.run(kHello);
  EXPECT_EQ(r.out, kReady);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(exists(idle.log));
}

TEST(InputAgentE2E, SixHundredLinesInOneWriteAndThe601stIsLimited) {
  // Refused and empty lines count like any other; line 600, a key press, is
  // still carried out.
  const std::string burst = repeat(cmd("RELEASE_ALL"), 199) + repeat("\n", 100) +
                            repeat("STOP\twrong\n", 300) + cmd("KEY", {"KeyA", "down"});
  const std::string refusals = repeat("REJECTED\tcapability_mismatch\n", 400);
  {
    Agent agent;
    ChildProcess child(kAgent, agent.options);
    ASSERT_TRUE(child.write(kHello));
    EXPECT_EQ(child.readLine(), kReady);
    ASSERT_TRUE(child.write(burst));
    child.closeStdin();
    ChildResult r = child.wait();
    EXPECT_EQ(r.out, refusals);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(agent.events(), "key 0 down\nkey 0 up\n");
  }
  {
    Agent agent;
    ChildProcess child(kAgent, agent.options);
    ASSERT_TRUE(child.write(kHello));
    EXPECT_EQ(child.readLine(), kReady);
    ASSERT_TRUE(child.write(burst + cmd("STOP") + cmd("STOP")));
    ChildResult r = child.wait();
    EXPECT_EQ(r.out, refusals + "ERROR\tinput_rate_limited\n");
    EXPECT_EQ(r.exitCode, 1);
    // The limited STOP did nothing; the held key stays pressed.
    EXPECT_EQ(agent.events(), "key 0 down\n");
  }
}

TEST(InputAgentE2E, FatalLinesAfterReadyEndWithoutReleasing) {
  // 512 bytes with its LF, padded with leading zeros: an ordinary MOVE.
  std::string longMove = cmd("MOVE", {"32767", "1"});
  longMove.insert(longMove.size() - 2, 512 - longMove.size(), '0');
  ASSERT_EQ(longMove.size(), 512u);
  std::string tooLong = longMove;
  tooLong.insert(tooLong.size() - 2, "0");

  struct Case {
    std::string line;
    std::string code;
  };
  const std::vector<Case> cases = {
      {tooLong, "line_too_large"},
      {cmd("MOVE", {std::string(600, '0'), "1"}), "line_too_large"},
      {"\xff\n", "invalid_utf8"},
      {cmd("KEY", {"Caf\xc3", "down"}), "invalid_utf8"},
      {cmd("KEY", {"NumpadEnter", "down"}), "unsupported_key"},
      {cmd("KEY", {"F13", "up"}), "unsupported_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Agent agent;
    ChildResult r = agent.run(kHello + cmd("KEY", {"ShiftLeft", "down"}) + longMove + c.line +
                              cmd("STOP"));
    EXPECT_EQ(r.out, kReady + "ERROR\t" + c.code + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(agent.events(), "key 56 down\nmouse 5 399.9938963912413 0.009155413138017853 0\n");
  }
}

TEST(InputAgentE2E, FailedEventCreationIsFatalButNotDuringRelease) {
  Agent failing;
  failing.options.setEnv["ORBELIX_INPUT_EVENT_LIMIT"] = "2";
  ChildResult r = failing.run(kHello + cmd("KEY", {"ShiftLeft", "down"}) +
                              cmd("BUTTON", {"left", "down"}) + cmd("MOVE", {"0", "0"}) + cmd("STOP"));
  EXPECT_EQ(r.out, kReady + "ERROR\tevent_creation_failed\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(failing.events(), "key 56 down\nmouse 1 400 300 0\n");

  // With the limit used up the releases fail quietly and STOP still ends well.
  Agent exhausted;
  exhausted.options.setEnv["ORBELIX_INPUT_EVENT_LIMIT"] = "2";
  r = exhausted.run(kHello + cmd("KEY", {"ShiftLeft", "down"}) + cmd("BUTTON", {"left", "down"}) +
                    cmd("STOP"));
  EXPECT_EQ(r.out, kReady + kStopped);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(exhausted.events(), "key 56 down\nmouse 1 400 300 0\n");
}

TEST(InputAgentE2E, ClosedOutputDoesNotEndTheAgent) {
  Agent agent;
  ChildProcess child(kAgent, agent.options);
  ASSERT_TRUE(child.write(kHello));
  EXPECT_EQ(child.readLine(), kReady);
  child.closeStdout();
  // The REJECTED line goes nowhere; the agent carries on.
  ASSERT_TRUE(child.write(cmd("NOPE") + cmd("KEY", {"KeyQ", "down"})));
  child.closeStdin();
  ChildResult r = child.wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(agent.events(), "key 12 down\nkey 12 up\n");
}

TEST(InputAgentE2E, FullNonBlockingOutputStillGetsWholeLines) {
  // Every reply meets a full pipe and waits for the late reader.
  Agent agent;
  agent.options.stdoutFull = true;
  ChildProcess child(kAgent, agent.options);
  ASSERT_TRUE(child.write(kHello + repeat(cmd("NOPE"), 3) + cmd("KEY", {"KeyQ", "down"}) + cmd("STOP")));
  std::this_thread::sleep_for(300ms);
  ChildResult r = child.wait();
  r.out.erase(0, r.out.find_first_not_of('\0'));
  EXPECT_EQ(r.out, kReady + repeat("REJECTED\tinvalid_command\n", 3) + kStopped);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(agent.events(), "key 12 down\nkey 12 up\n");
}

TEST(InputAgentE2E, FifoAsTheEventLogNeverBlocksTheAgent) {
  enum class Reader { None, Reading, Full };
  struct Case {
    const char* name;
    Reader reader;
    std::string logged;
  } cases[] = {
      {"no reader: the log cannot be opened", Reader::None, ""},
      {"a reader: the events are logged", Reader::Reading, "key 12 down\nkey 12 up\n"},
      {"a reader that has stopped reading: the events are lost", Reader::Full, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent agent;
    ASSERT_EQ(mkfifo(agent.log.c_str(), 0600), 0);
    int reader = -1;
    std::size_t filled = 0;
    if (c.reader != Reader::None) {
      reader = open(agent.log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    if (c.reader == Reader::Full) {
      const int writer = open(agent.log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      const std::string block(4096, '#');
      while (write(writer, block.data(), block.size()) > 0) filled += block.size();
      close(writer);
    }
    ChildProcess child(kAgent, agent.options);
    ASSERT_TRUE(child.write(kHello + cmd("KEY", {"KeyQ", "down"}) + cmd("STOP")));
    const ChildResult r = child.wait(std::chrono::seconds(10));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, kReady + kStopped);
    EXPECT_EQ(r.exitCode, 0);
    if (reader >= 0) {
      std::string seen;
      char chunk[65536];
      for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) seen.append(chunk, static_cast<std::size_t>(n));
      close(reader);
      EXPECT_EQ(seen, std::string(filled, '#') + c.logged);
    }
  }
}

TEST(InputAgentE2E, StartedWithOutputClosedTheLogGetsOnlyEvents) {
  Agent agent;
  const std::string input = kHello + cmd("NOPE") + cmd("KEY", {"KeyQ", "down"}) + cmd("STOP");
  const std::string command = "printf '%s' '" + input + "' | ORBELIX_INPUT_EVENTS='" + agent.log + "' '" + kAgent +
                              "' >&- 2>&-";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(agent.events(), "key 12 down\nkey 12 up\n");
}

}  // namespace
}  // namespace orbelix::input

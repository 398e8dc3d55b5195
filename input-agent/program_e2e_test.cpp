// input-agent's --version answer, its embedded property list, and the opt-in
// diagnostics on standard error, end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "embedded_plist.h"
#include "version.h"
#include "version_answer.h"

namespace {

using orbelix::testing::ChildOptions;
using orbelix::testing::ChildProcess;
using orbelix::testing::ChildResult;
using orbelix::testing::runProgram;

const std::string kAgent = ORBELIX_BIN_DIR "/input-agent";
const std::string kVersion(orbelix::program::kVersion);
const std::string kCap = "Zx9-_qwertyuiopasdfghjklzxcvbnmQWERTYUIOP0123";
const std::string kHello = "HELLO\t" + kCap + "\n";

ChildOptions with(std::vector<std::string> args, const char* diagnostics, const orbelix::testing::TempDir& dir) {
  ChildOptions options;
  options.args = std::move(args);
  options.setEnv = {{"ORBELIX_INPUT_EVENTS", dir.file("events.log")}, {"ORBELIX_INPUT_DISPLAY", "0,0,800,600"}};
  options.unsetEnv = {"ORBELIX_INPUT_TRUSTED", "ORBELIX_INPUT_POST_ALLOWED", "ORBELIX_INPUT_EVENT_LIMIT"};
  if (diagnostics) options.setEnv["ORBELIX_DIAGNOSTICS"] = diagnostics;
  else options.unsetEnv.push_back("ORBELIX_DIAGNOSTICS");
  return options;
}

TEST(InputAgentVersion, OnlyArgumentPrintsTheVersionBeforeTouchingAnything) {
  orbelix::testing::TempDir dir;
  ChildProcess agent(kAgent, with({"--version"}, "1", dir));  // standard input left open
  const ChildResult result = agent.wait(std::chrono::seconds(5));
  EXPECT_FALSE(result.timedOut);
  orbelix::testing::expectVersionAnswer(result.out, "input-agent");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no event log opened
}

TEST(InputAgentVersion, OtherArgumentsAreIgnored) {
  orbelix::testing::TempDir dir;
  for (const auto& args : {std::vector<std::string>{"-v"}, std::vector<std::string>{"--version=x"},
                           std::vector<std::string>{"--version", "x"}, std::vector<std::string>{"x", "--version"}}) {
    SCOPED_TRACE(args[0]);
    const ChildResult result = runProgram(kAgent, kHello + "STOP\t" + kCap + "\n", with(args, nullptr, dir));
    EXPECT_EQ(result.out, "READY\tmacos\nSTOPPED\tmacos\n");
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST(InputAgentVersion, PropertyListNamesTheAgentAndItsVersion) {
  orbelix::testing::expectAgentInfoPlist(kAgent, "com.orbelix.input-agent", "input-agent", kVersion);
}

TEST(InputAgentDiagnostics, OneLinePerFailureAndTheWireUnchanged) {
  struct Case {
    std::string name, input, env, line;
  };
  const std::vector<Case> cases = {
      {"handshake", "HELLO\n", "", "input-agent: handshake: ERROR capability_required\n"},
      {"accessibility", kHello, "ORBELIX_INPUT_TRUSTED=0", "input-agent: accessibility: ERROR accessibility_required\n"},
      {"post-access", kHello, "ORBELIX_INPUT_POST_ALLOWED=0", "input-agent: post-access: ERROR accessibility_required\n"},
      {"display", kHello, "ORBELIX_INPUT_DISPLAY=0,0,0,0", "input-agent: display: ERROR display_unavailable\n"},
      {"read", kHello + std::string(600, 'x') + "\n", "", "input-agent: read: ERROR line_too_large\n"},
      {"commands", kHello + "NOPE\t" + kCap + "\nKEY\tbad\tKeyA\tdown\nKEY\t" + kCap + "\tKeyA\tdown\n",
       "ORBELIX_INPUT_EVENT_LIMIT=0",
       "input-agent: command: REJECTED invalid_command: unknown verb\ninput-agent: command: ERROR event_creation_failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orbelix::testing::TempDir quietDir, loudDir;
    ChildOptions quietOptions = with({}, nullptr, quietDir), loudOptions = with({}, "1", loudDir);
    if (!c.env.empty()) {
      const auto eq = c.env.find('=');
      quietOptions.setEnv[c.env.substr(0, eq)] = loudOptions.setEnv[c.env.substr(0, eq)] = c.env.substr(eq + 1);
    }
    const ChildResult quiet = runProgram(kAgent, c.input, quietOptions);
    const ChildResult loud = runProgram(kAgent, c.input, loudOptions);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(loud.err, c.line);
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_EQ(loud.exitCode, quiet.exitCode);
  }

  // A read that fails carries its errno: standard input open only for writing.
  ChildOptions shell;
  shell.args = {"-c", "exec '" + kAgent + "' 0>/dev/null"};
  shell.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  const ChildResult unreadable = runProgram("/bin/sh", "", shell);
  EXPECT_EQ(unreadable.err, "input-agent: handshake: ERROR stdin_read_failed: errno " + std::to_string(EBADF) + ": " +
                                std::strerror(EBADF) + "\n");
}

// A marker after every command, as a parent that needs every outcome writes
// them: the 300 markers' answers write nothing, and the one line is the
// refusal whose code does not say which argument it refused.
TEST(InputAgentDiagnostics, MarkersWriteNoLineWhileARefusalTheReplyCannotExplainDoes) {
  std::string input = kHello, replies = "READY\tmacos\n";
  for (int i = 0; i < 300; ++i) {  // 600 lines: the whole of one rate window
    input += "MOVE\t" + kCap + "\t1\t" + (i == 150 ? "70000" : "2") + "\nSYNC\n";
    if (i == 150) replies += "REJECTED\tinvalid_coordinate\n";
    replies += "REJECTED\tcapability_mismatch\n";
  }
  orbelix::testing::TempDir quietDir, loudDir;
  const ChildResult quiet = runProgram(kAgent, input, with({}, nullptr, quietDir));
  const ChildResult loud = runProgram(kAgent, input, with({}, "1", loudDir));
  EXPECT_EQ(loud.err, "input-agent: command: REJECTED invalid_coordinate: arg4 (y)\n");
  EXPECT_EQ(loud.out, replies);
  EXPECT_EQ(quiet.out, replies);
  EXPECT_EQ(loud.exitCode, 0);
}

}  // namespace

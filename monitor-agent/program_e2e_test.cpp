// monitor-agent's --version answer, its embedded property list, and the opt-in
// diagnostics on standard error, end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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

const std::string kAgent = ORBELIX_BIN_DIR "/monitor-agent";
const std::string kVersion(orbelix::program::kVersion);
const std::string kHello = "HELLO\t" + std::string(43, 'k') + "\n";

ChildOptions with(std::vector<std::string> args, const char* diagnostics = nullptr) {
  ChildOptions options;
  options.args = std::move(args);
  if (diagnostics) options.setEnv["ORBELIX_DIAGNOSTICS"] = diagnostics;
  else options.unsetEnv = {"ORBELIX_DIAGNOSTICS"};
  return options;
}

TEST(MonitorAgentVersion, OnlyArgumentPrintsTheVersion) {
  // Standard input stays open: the answer does not wait for it.
  ChildProcess agent(kAgent, with({"--version"}, "1"));
  const ChildResult result = agent.wait(std::chrono::seconds(5));
  EXPECT_FALSE(result.timedOut);
  orbelix::testing::expectVersionAnswer(result.out, "monitor-agent");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(MonitorAgentVersion, OtherArgumentsAreIgnored) {
  for (const auto& args : {std::vector<std::string>{"-v"}, std::vector<std::string>{"--version=x"},
                           std::vector<std::string>{"--version", "x"}, std::vector<std::string>{"x", "--version"}}) {
    SCOPED_TRACE(args[0]);
    const ChildResult result = runProgram(kAgent, "HELLO\n", with(args));
    EXPECT_NE(result.out.find(R"("status":"ERROR","detail":"capability_required"})"), std::string::npos) << result.out;
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST(MonitorAgentVersion, PropertyListNamesTheAgentAndItsVersion) {
  orbelix::testing::expectAgentInfoPlist(kAgent, "com.orbelix.monitor-agent", "monitor-agent", kVersion);
}

TEST(MonitorAgentDiagnostics, RefusedHandshakeAndFailedWrites) {
  ChildResult quiet = runProgram(kAgent, "HELLO\n", with({}, "0"));
  ChildResult loud = runProgram(kAgent, "HELLO\n", with({}, "1"));
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(loud.err, "monitor-agent: handshake: ERROR capability_required\n");
  EXPECT_EQ(loud.exitCode, quiet.exitCode);

  // A parent that stops reading: each record lost is one line.
  ChildOptions options = with({}, "1");
  options.setEnv["ORBELIX_MONITOR_POLL_MS"] = "250";
  ChildProcess agent(kAgent, options);
  ASSERT_TRUE(agent.write(kHello));
  ASSERT_TRUE(agent.readLine().has_value());  // READY
  agent.closeStdout();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // three or four more records
  agent.write("STOP\n");
  const ChildResult result = agent.wait();
  EXPECT_EQ(result.exitCode, 0);
  const std::string line = "monitor-agent: write: errno " + std::to_string(EPIPE) + ": " + std::strerror(EPIPE) + "\n";
  ASSERT_GE(result.err.size(), line.size()) << result.err;
  for (std::size_t at = 0; at < result.err.size(); at += line.size())
    EXPECT_EQ(result.err.substr(at, line.size()), line) << result.err;
}

TEST(MonitorAgentDiagnostics, WatcherThatCannotStartIsOneLineWithItsErrorNumber) {
#if !defined(__linux__)
  GTEST_SKIP() << "limits the agent with Linux's prlimit";
#elif defined(ORBELIX_SANITIZE)
  GTEST_SKIP() << "the sanitizer runtime cannot start under an address-space limit";
#else
  const auto result =
      runProgram("/usr/bin/prlimit", kHello, with({"--stack=68719476736", "--as=1073741824", kAgent}, "1"));
  EXPECT_EQ(result.err.rfind("monitor-agent: spawn-thread: failed to spawn thread: errno ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.exitCode, 0);
#endif
}

}  // namespace

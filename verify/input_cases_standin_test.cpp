// The input cases through verify-kit on the stand-ins, against planted
// faults: an agent that drops key releases, an agent whose far edge lands
// beyond the display, and a recording window that cannot be made key. Each
// must fail its cases in the kit's report; the run on the real agent is
// verify_kit_e2e_test.cpp's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "child_process.h"
#include "helpers_fake.h"

namespace orbelix::verify {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kRealAgent = std::string(ORBELIX_BIN_DIR) + "/input-agent";

class InputCasesFaults : public ::testing::Test {
 protected:
  TempDir dir;
  std::string report = dir.file("report");

  testing::ChildResult run(const std::string& helpers, std::map<std::string, std::string> env = {}) {
    testing::ChildOptions options;
    options.args = {"--helpers", helpers, "--report", report, "--ledger", dir.file("ledger.json"),
                    "--visibility-timeout-ms", "300", "--request-timeout-ms", "5000"};
    options.setEnv = std::move(env);
    options.setEnv["ORBELIX_CALENDAR_DB"] = dir.file("calendar.db");
    return testing::runProgram(VERIFY_KIT, "", options, std::chrono::seconds(100));
  }

  std::string helpersWith(const std::string& script) { return helpersFolderWith(dir, "input-agent", script); }

  // scripts/ci-report-gate.sh on a report folder.
  static testing::ChildResult gateOn(const std::string& folder) {
    testing::ChildOptions options;
    options.args = {ORBELIX_SOURCE_DIR "/scripts/ci-report-gate.sh", folder};
    return testing::runProgram("/bin/bash", "", options);
  }

  // "verdict: observed" of a case in report.md.
  std::string verdict(const std::string& name) {
    std::smatch m;
    const std::string md = readFile(report + "/report.md");
    if (std::regex_search(md, m, std::regex("\\n\\| " + std::regex_replace(name, std::regex("\\."), "\\.") +
                                            " \\| (\\w+) \\| [^\\n]*\\| ([^\\n]*) \\|\\n")))
      return m[1].str() + ": " + m[2].str();
    return "not in the report";
  }
};

// The CI workflow's gate reads the report that the kit writes: it passes a
// played run and fails one with a failed case.
TEST_F(InputCasesFaults, TheCiGateReadsTheKitsReport) {
  auto result = run(ORBELIX_BIN_DIR);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  auto gate = gateOn(report);
  EXPECT_EQ(gate.exitCode, 0) << gate.err;
  EXPECT_TRUE(std::regex_match(gate.out, std::regex("ci-report-gate: (\\d+) cases, \\d+ passed, \\d+ skipped or manual\n")))
      << gate.out;
  // Each case keeps its agent's diagnostics.
  EXPECT_NE(readFile(report + "/diagnostics/input.start-not-trusted.txt")
                .find("input-agent: accessibility: ERROR accessibility_required\n"),
            std::string::npos);
  EXPECT_EQ(verdict("input.start-not-trusted"),
            "passed: the agent without Accessibility answered \"ERROR<TAB>accessibility_required\" (exit 1); nothing arrived");
  EXPECT_EQ(verdict("input.start-posting-refused"),
            "passed: the agent not allowed to post answered \"ERROR<TAB>accessibility_required\" (exit 1); nothing arrived");
  EXPECT_EQ(verdict("input.key-backquote-position"), "passed: Backquote arrived as 50, the key left of 1 on an ANSI keyboard");
}

// On an ISO keyboard the key left of 1 is 10: the kit's keyboard type goes
// to the agent, and both key cases expect that key's code.
TEST_F(InputCasesFaults, AnIsoKeyboardExpectsTheKeyLeftOfOneAsTen) {
  auto result = run(ORBELIX_BIN_DIR, {{"ORBELIX_INPUT_KEYBOARD", "iso"}});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(verdict("input.key-backquote-position"), "passed: Backquote arrived as 10, the key left of 1 on an ISO keyboard");
  EXPECT_EQ(verdict("input.keys").substr(0, 7), "passed:") << verdict("input.keys");
}

TEST_F(InputCasesFaults, AnAgentThatDropsKeyReleasesFailsTheKeyCases) {
  // The wrapper passes every line but a KEY release on to the real agent.
  auto result = run(helpersWith("#!/bin/sh\nsed -u '/^KEY\t[^\t]*\t[^\t]*\tup$/d' | exec '" + kRealAgent + "' \"$@\"\n"));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("input.keys").substr(0, 40), "failed: expected 162 key events, arrived") << verdict("input.keys");
  EXPECT_TRUE(std::regex_search(verdict("input.shift-a"), std::regex("^failed: Shift with KeyA: expected key 56 down; "
                                                                     "key 0 down; key 0 up; key 56 up; arrived key 56 down; key 0 down$")))
      << verdict("input.shift-a");
  EXPECT_EQ(verdict("input.held-key").substr(0, 7), "failed:");
  EXPECT_EQ(verdict("input.far-edge").substr(0, 7), "passed:") << "the fault is the keys' alone";
  auto gate = gateOn(report);
  EXPECT_EQ(gate.exitCode, 1);
  EXPECT_NE(gate.err.find(" cases failed"), std::string::npos) << gate.err;
}

TEST_F(InputCasesFaults, AnAgentWhoseFarEdgeLiesBeyondTheDisplayFailsTheFarEdgeCase) {
  // The agent maps onto a display one point wider than the system's, so
  // that MOVE 65535 lands at X + W, beyond the display.
  auto result = run(helpersWith("#!/bin/sh\nORBELIX_INPUT_DISPLAY=0,0,1441,900 exec '" + kRealAgent + "' \"$@\"\n"));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("input.far-edge"),
            "failed: MOVE 65535 32768: the pointer at 1440, 450.007 (expected 1439, 450.007)");
  EXPECT_EQ(verdict("input.keys").substr(0, 7), "passed:") << "keys do not depend on the display";
}

TEST_F(InputCasesFaults, AWindowThatCannotBeMadeKeyFailsEveryInputCaseBeforeAnythingIsPosted) {
  // The wrapper records that an agent was started for a session (not
  // asked for its --version).
  const std::string started = dir.file("agent-started");
  auto result = run(helpersWith("#!/bin/sh\n[ \"$1\" = --version ] || touch '" + started + "'\nexec '" + kRealAgent +
                                "' \"$@\"\n"),
                    {{"ORBELIX_VERIFY_WINDOW", "not-key"}});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  const std::string why = "failed: nothing was posted: the recording window is not key (another application is in "
                          "front; ORBELIX_VERIFY_WINDOW=not-key)";
  for (const char* name : {"input.start-trusted", "input.far-edge", "input.keys", "input.wheel", "input.release-stop"})
    EXPECT_EQ(verdict(name), why) << name;
  EXPECT_EQ(verdict("input.beyond-edge"), "skipped: the stand-in has one display");
  EXPECT_FALSE(std::filesystem::exists(started)) << "an agent was started";
  EXPECT_EQ(verdict("monitor.version").substr(0, 7), "passed:") << "only the input cases depend on the window";
}

}  // namespace
}  // namespace orbelix::verify

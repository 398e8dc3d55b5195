#include "host_options.h"

#include <gtest/gtest.h>

#include <map>

namespace orbelix::verify {
namespace {

const std::string kBundle = "/b/OrbelixVerify.app";

HostArguments parse(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  return parseHostArguments(
      args, [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      kBundle);
}

// What a double click (no arguments) and `open --args` give the host.
TEST(HostOptions, DefaultsAndArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string report, ledger, helpers;
    bool icloud, dryRun;
  };
  const std::string logs = "/Users/p/Library/Logs/com.orbelix.verify-host/report";
  const std::string support = "/Users/p/Library/Application Support/Orbelix Verify/ledger.json";
  const std::string inBundle = kBundle + "/Contents/Helpers";
  const Case cases[] = {
      {"double click", {}, {{"HOME", "/Users/p"}}, logs, support, inBundle, false, false},
      {"the script's",
       {"--report", "/r", "--ledger", "/l", "--allow-icloud", "--dry-run"},
       {{"HOME", "/Users/p"}},
       "/r", "/l", inBundle, true, true},
      {"environment", {}, {{"HOME", "/Users/p"}, {"ORBELIX_VERIFY_REPORT", "/er"}, {"ORBELIX_VERIFY_LEDGER", "/el"}},
       "/er", "/el", inBundle, false, false},
      {"argument over environment", {"--report", "/r"}, {{"HOME", "/h"}, {"ORBELIX_VERIFY_REPORT", "/er"}}, "/r",
       "/h/Library/Application Support/Orbelix Verify/ledger.json", inBundle, false, false},
      {"process serial number ignored", {"-psn_0_1234", "--helpers", "/x"}, {{"HOME", "/Users/p"}}, logs, support,
       "/x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostArguments got = parse(c.args, c.env);
    ASSERT_TRUE(got.options) << got.error;
    EXPECT_EQ(got.options->reportDir, c.report);
    EXPECT_EQ(got.options->ledgerPath, c.ledger);
    EXPECT_EQ(got.options->helpersDir, c.helpers);
    EXPECT_EQ(got.options->allowICloud, c.icloud);
    EXPECT_EQ(got.options->dryRun, c.dryRun);
  }
}

// Refused with the reason: a relative path (the working folder of an
// application started by `open` is "/"), an unknown word, a missing value,
// and no place for the ledger other than a temporary one.
TEST(HostOptions, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
  };
  const Case cases[] = {
      {{"--report", "report"}, {{"HOME", "/h"}}, "not an absolute path: report"},
      {{"--ledger", "build-verify/ledger"}, {{"HOME", "/h"}}, "not an absolute path: build-verify/ledger"},
      {{}, {{"HOME", "/h"}, {"ORBELIX_VERIFY_REPORT", "out"}}, "not an absolute path: out"},
      {{"--stay"}, {{"HOME", "/h"}}, "unknown argument: --stay"},
      {{"--report"}, {{"HOME", "/h"}}, "--report needs a value"},
      {{"--report", "/r"}, {}, "no ledger file: give --ledger FILE (HOME is not set)"},
      {{"--ledger", "/l"}, {{"HOME", "relative"}}, "no report folder: give --report DIR (HOME is not set)"},
  };
  for (const auto& c : cases) {
    HostArguments got = parse(c.args, c.env);
    EXPECT_FALSE(got.options) << c.error;
    EXPECT_EQ(got.error, c.error);
  }
}

// The kit starts the helpers it finds in the bundle's Helpers folder (so the
// host, their parent, is the responsible process), and the Stop button's flag
// reaches the runner.
TEST(HostOptions, RunOptionsNameTheBundledHelpers) {
  HostArguments got = parse({"--report", "/r", "--ledger", "/l", "--allow-icloud"});
  ASSERT_TRUE(got.options) << got.error;
  std::atomic<bool> stop{false};
  RunOptions r = runOptionsFor(*got.options, &stop);
  const std::string h = kBundle + "/Contents/Helpers/";
  EXPECT_EQ(r.monitorAgent, h + "monitor-agent");
  EXPECT_EQ(r.inputAgent, h + "input-agent");
  EXPECT_EQ(r.calendarBridge, h + "calendar-bridge");
  EXPECT_EQ(r.floor, h + "verify-floor");
  EXPECT_EQ(r.reportDir, "/r");
  EXPECT_EQ(r.ledgerPath, "/l");
  EXPECT_TRUE(r.allowICloud);
  EXPECT_FALSE(r.dryRun);
  EXPECT_EQ(r.interrupted, &stop);
}

}  // namespace
}  // namespace orbelix::verify

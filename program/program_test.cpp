// The --version rule, the diagnostics switch and line format, and the one
// version everything carries.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "version.h"
#include "version_request.h"

namespace orbelix::program {
namespace {

TEST(VersionRequest, OnlyTheExactSoleArgument) {
  struct Case {
    std::vector<const char*> args;
    bool version;
  };
  const std::vector<Case> cases = {
      {{"p", "--version"}, true},        {{"p"}, false},
      {{"p", "-v"}, false},              {{"p", "--version=x"}, false},
      {{"p", "--versio"}, false},        {{"p", "--version "}, false},
      {{"p", "--VERSION"}, false},       {{"p", "--version", "x"}, false},
      {{"p", "x", "--version"}, false},  {{"p", ""}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    EXPECT_EQ(isVersionRequest(static_cast<int>(c.args.size()), argv.data()), c.version)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

TEST(DiagnosticLine, OnlyTheValueOneTurnsThemOn) {
  EXPECT_TRUE(diagnosticsRequested("1"));
  for (const char* value : {"", "0", "01", "1 ", " 1", "true", "yes", "2", "1\n"}) EXPECT_FALSE(diagnosticsRequested(value)) << value;
  EXPECT_FALSE(diagnosticsRequested(nullptr));
  EXPECT_FALSE(diagnosticsEnabled());  // never started in this process
}

TEST(DiagnosticLine, OneLineOfProgramOperationAndDetail) {
  EXPECT_EQ(diagnosticLine("input-agent", "command", "REJECTED invalid_command"),
            "input-agent: command: REJECTED invalid_command\n");
  // A line stays one line, whatever the detail holds.
  EXPECT_EQ(diagnosticLine("p", "op", "a\nb\r\tc\x7f" "d\xd0\xb6"), "p: op: a?b??c?d\xd0\xb6\n");
  const std::string cut = diagnosticLine("p", "op", std::string(2000, 'x'));
  EXPECT_EQ(cut.size(), 512u);
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(cut.find('\n'), 511u);
  EXPECT_EQ(codeDetail("ERROR x", 0), "ERROR x");
  EXPECT_EQ(codeDetail("ERROR x", EBADF), "ERROR x: " + errnoDetail(EBADF));
  EXPECT_EQ(errnoDetail(EPIPE), "errno " + std::to_string(EPIPE) + ": " + std::strerror(EPIPE));
}

TEST(Version, IsTheChangelogsNewest) {
  std::ifstream changelog(std::string(ORBELIX_SOURCE_DIR) + "/CHANGELOG.md");
  std::stringstream text;
  text << changelog.rdbuf();
  std::smatch first;
  const std::string all = text.str();
  ASSERT_TRUE(std::regex_search(all, first, std::regex(R"(\n## \[?([0-9][^\] \n]*))")));
  EXPECT_EQ(first[1].str(), kVersion);
}

}  // namespace
}  // namespace orbelix::program

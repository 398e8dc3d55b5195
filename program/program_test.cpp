// The --version rule, the diagnostics switch and line format, and the one
// version everything carries.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "utf8.h"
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

// "p: op: " takes 7 bytes, so a detail's byte k is the line's byte 7 + k and
// the last that fits before the LF is the detail's byte 503.
TEST(DiagnosticLine, IsWellFormedUtf8AndCutBetweenCharacters) {
  const auto x = [](std::size_t n) { return std::string(n, 'x'); };
  struct Case {
    const char* name;
    std::string detail, written;
  };
  const std::vector<Case> cases = {
      {"ASCII up to the limit", x(504), x(504)},
      {"ASCII one past it", x(505), x(504)},
      {"2-byte character ending at the limit", x(502) + "\xC3\xA9" "yz", x(502) + "\xC3\xA9"},
      {"2-byte character straddling the cut", x(503) + "\xC3\xA9", x(503)},
      {"3-byte character, one byte past", x(502) + "\xE2\x82\xAC", x(502)},
      {"3-byte character, two bytes past", x(503) + "\xE2\x82\xAC", x(503)},
      {"4-byte character, one byte past", x(501) + "\xF0\x9F\x98\x80", x(501)},
      {"4-byte character, three bytes past", x(503) + "\xF0\x9F\x98\x80", x(503)},
      {"4-byte character ending at the limit", x(500) + "\xF0\x9F\x98\x80!", x(500) + "\xF0\x9F\x98\x80"},
      // Bytes from outside that are part of no character: one '?' each.
      {"lone bytes", "a\xFF" "b\x80" "c\xC0\x80", "a?b?c??"},
      {"truncated sequences", "\xE2\x82" "a\xF0\x9F\x98", "??a???"},
      {"surrogate and beyond U+10FFFF", "\xED\xA0\x80\xF4\x90\x80\x80", "???????"},
      {"truncated at the end of the detail", "/tmp/\xD0\xB6\xD0", "/tmp/\xD0\xB6?"},
      {"C1 controls are controls, their neighbours are not", "\xC2\x85\xC2\x9F\xC2\xA0\xC2\x80", "??\xC2\xA0?"},
      {"invalid bytes at the cut", x(502) + "\xFF\xFF\xFF", x(502) + "??"},
  };
  for (const Case& c : cases) {
    const std::string line = diagnosticLine("p", "op", c.detail);
    EXPECT_EQ(line, "p: op: " + c.written + "\n") << c.name;
    EXPECT_LE(line.size(), 512u) << c.name;
    EXPECT_TRUE(isValidUtf8(line)) << c.name;
  }
  // The program's and the operation's names are cleaned alike.
  EXPECT_EQ(diagnosticLine("p\xFF", "o\np", "d"), "p?: o?p: d\n");
}

std::string sourceFile(const std::filesystem::path& relative) {
  std::ifstream in(std::filesystem::path(ORBELIX_SOURCE_DIR) / relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every operation name a program's sources can put in a diagnostic line, by
// the ways they pass one: diagnose("name", …), the input agent's
// fail("name", …), calendar-bridge's steps and its known actions.
std::set<std::string> operationsIn(const std::string& folder) {
  static const std::regex call(R"re((?:diagnose|fail)\("([a-zA-Z-]+)",)re");
  static const std::regex step(R"re((?:step|operation) = "([a-zA-Z-]+)")re");
  static const std::regex actions(R"re(kActions\[\] = \{([^}]*)\})re");
  static const std::regex quoted(R"re("([a-zA-Z-]+)")re");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ORBELIX_SOURCE_DIR) / folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_test") != std::string::npos || name.find("_fuzz") != std::string::npos) continue;
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".mm") continue;
    const std::string text = sourceFile(std::filesystem::path(folder) / name);
    for (const std::regex* pattern : {&call, &step})
      for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) names.insert((*it)[1]);
    for (std::sregex_iterator it(text.begin(), text.end(), actions), end; it != end; ++it) {
      const std::string list = (*it)[1];
      for (std::sregex_iterator q(list.begin(), list.end(), quoted); q != end; ++q) names.insert((*q)[1]);
    }
  }
  return names;
}

// The operations of a page's tables, by program: rows
// "| `program` | `name`[, `name`…] | …".
std::map<std::string, std::set<std::string>> documentedOperations(const std::string& page) {
  static const std::regex row(R"re(\n\| `([a-z-]+)` \| ([^|]*) \|)re");
  static const std::regex code("`([a-zA-Z-]+)`");
  std::map<std::string, std::set<std::string>> documented;
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    const std::string cell = (*it)[2];
    for (std::sregex_iterator c(cell.begin(), cell.end(), code); c != end; ++c) documented[(*it)[1]].insert((*c)[1]);
  }
  return documented;
}

// The diagnostics page names every operation; the troubleshooting page says
// what to do about each.
TEST(DiagnosticsPage, ListsEveryOperationOfEveryProgram) {
  for (const std::string path : {"docs/diagnostics.md", "docs/troubleshooting.md"}) {
    auto documented = documentedOperations(sourceFile(path));
    for (const std::string program : {"monitor-agent", "input-agent", "calendar-bridge"}) {
      const std::set<std::string> used = operationsIn(program);
      EXPECT_GE(used.size(), 3u) << program;  // the patterns still find the calls
      for (const std::string& name : used)
        EXPECT_TRUE(documented[program].count(name)) << path << ": " << program << ": " << name;
    }
  }
}

// The input agent's refusals that write a line, by code and part: the
// source's rejected("code", "part") calls and the page's table are the same.
TEST(DiagnosticsPage, ListsThePartOfEveryRefusalThatWritesALine) {
  static const std::regex call(R"re(rejected\("([a-z_]+)", "([^"]+)"\))re");
  static const std::regex row(R"re(\n\| `([a-z_]+)` \| ([^|\n]*) \|(?=\n))re");
  static const std::regex part("`([^`]+)`");
  std::set<std::pair<std::string, std::string>> used, documented;
  const std::string source = sourceFile("input-agent/commands.cpp");
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) used.insert({(*it)[1], (*it)[2]});
  const std::string page = sourceFile("docs/diagnostics.md");
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    const std::string cell = (*it)[2];
    for (std::sregex_iterator p(cell.begin(), cell.end(), part); p != end; ++p) documented.insert({(*it)[1], (*p)[1]});
  }
  EXPECT_GE(used.size(), 3u);  // the pattern still finds the calls
  EXPECT_EQ(documented, used);
}

TEST(Version, IsTheChangelogsNewest) {
  const std::string all = sourceFile("CHANGELOG.md");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(all, first, std::regex(R"(\n## \[?([0-9][^\] \n]*))")));
  EXPECT_EQ(first[1].str(), kVersion);
}

TEST(Version, EveryReleaseIsDatedNewestFirst) {
  const std::string all = sourceFile("CHANGELOG.md");
  const std::regex heading(R"(\n## ([0-9][^\n]*))");
  const std::regex dated(R"(([0-9]+)\.([0-9]+)\.([0-9]+) - ([0-9]{4}-[0-9]{2}-[0-9]{2}))");
  std::vector<std::tuple<int, int, int>> versions;
  std::vector<std::string> dates;
  for (std::sregex_iterator it(all.begin(), all.end(), heading), end; it != end; ++it) {
    const std::string text = (*it)[1];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, dated)) << "## " << text;
    versions.emplace_back(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
    dates.push_back(m[4]);
  }
  ASSERT_GE(versions.size(), 2u);
  for (std::size_t i = 1; i < versions.size(); ++i) {
    EXPECT_GT(versions[i - 1], versions[i]) << "release " << i;
    EXPECT_GE(dates[i - 1], dates[i]) << "release " << i;
  }
}

}  // namespace
}  // namespace orbelix::program

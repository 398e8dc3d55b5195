#include "stop_line.h"

#include <gtest/gtest.h>

#include <string>

namespace orbelix::monitor {
namespace {

// The number of stop requests the scanner reports for the input.
int stopsIn(const std::string& input) {
  StopLineScanner scanner;
  int stops = 0;
  for (char c : input) stops += scanner.push(c) ? 1 : 0;
  return stops;
}

TEST(StopLineScanner, LinesThatStopAndLinesThatDoNot) {
  struct Case {
    std::string line;
    bool stops;
  };
  const Case cases[] = {
      {"STOP\n", true},
      {"STOP\r\n", true},
      {" STOP\n", true},
      {"\tSTOP\r\n", true},
      {"\f\r \tSTOP\n", true},
      {"STOPPED\n", true},
      {"STOP now please\n", true},
      {"stop\n", false},
      {"Stop\n", false},
      {"xSTOP\n", false},
      {"\vSTOP\n", false},  // vertical tab is not leading space here
      {std::string("\0STOP\n", 6), false},
      {"STO\n", false},
      {"ST OP\n", false},
      {"\n", false},
      {" \t\r\n", false},
      {"SSTOP\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stopsIn(c.line), c.stops ? 1 : 0) << c.line;
  }
}

TEST(StopLineScanner, DecidesAtTheLineFeedAndForgetsOtherLines) {
  StopLineScanner scanner;
  for (char c : std::string("STOP")) EXPECT_FALSE(scanner.push(c));
  EXPECT_TRUE(scanner.push('\n'));
  // Each line is judged on its own: a rejected prefix does not carry over.
  EXPECT_EQ(stopsIn("STO\nP\nxx\nSTOP\n"), 1);
  EXPECT_EQ(stopsIn("ST\nOP\n"), 0);
}

TEST(StopLineScanner, FindsStopAfterAnyAmountOfLeadingSpace) {
  EXPECT_EQ(stopsIn(std::string(10u << 20, ' ') + "STOP\n"), 1);
  EXPECT_EQ(stopsIn(std::string(10u << 20, 'x') + "\nSTOP\n"), 1);
}

}  // namespace
}  // namespace orbelix::monitor

#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace orbelix::input {
namespace {

TEST(ShortestFixed, EventLogText) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {400, "400"},
      {100000, "100000"},
      {1.2207217517357138, "1.2207217517357138"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1e-7, "0.0000001"},
      {1920.0 * 40000 / 65535.0, "1171.8928816662851"},
      // Whole values keep every digit of the float, not the shortest digits.
      {1e23, "99999999999999991611392"},
      {9007199254740993.0, "9007199254740992"},
      // The nearest 17-digit number lies below 2^-1022 and reads back as the
      // float below it; the one above is the answer.
      {std::ldexp(1.0, -1022), "0." + std::string(307, '0') + "22250738585072014"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto* write : {&shortestFixed, &portableShortestFixed}) {
    for (const auto& c : cases) EXPECT_EQ(write(c.value), c.text) << c.text;
    const std::string max = write(DBL_MAX);
    EXPECT_EQ(max.size(), 309u);
    EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  }
}

TEST(ParseDecimal, SignFractionAndNothingElse) {
  const struct {
    std::string text;
    double value;
  } accepted[] = {
      {"12", 12}, {"+1.5", 1.5}, {"-.5", -0.5}, {"7.", 7}, {"00012.50", 12.5}, {"-0", -0.0},
      {"1920", 1920}, {"0." + std::string(309, '0') + "1", 1e-310},
  };
  for (auto* parse : {&parseDecimal, &portableParseDecimal}) {
    for (const auto& c : accepted) {
      auto v = parse(c.text);
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(*v, c.value) << c.text;
      EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
    }
  }
  const std::string refused[] = {
      "", "+", "-", ".", "+-1", "-+1", "--1", "1e5", " 1", "1 ", "0x10", "inf", "nan", "1,5", "1.2.3",
      "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parseDecimal(text)) << text;
    EXPECT_FALSE(portableParseDecimal(text)) << text;
  }
}

}  // namespace
}  // namespace orbelix::input

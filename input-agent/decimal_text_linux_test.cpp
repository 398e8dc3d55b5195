// Our own decimal text (what Apple builds use) against the standard
// library's conversions, which only Linux builds may use (Apple's libc++
// lacks the floating-point ones at the agents' deployment target).
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace orbelix::input {
namespace {

// std::to_chars here.
std::string standard(double value) { return shortestFixed(value); }

double fromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

TEST(DecimalTextAgainstTheStandardLibrary, SameTextAsToChars) {
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> screen(-100000, 100000);
  int compared = 0;
  auto same = [&](double v) {
    ++compared;
    ASSERT_EQ(portableShortestFixed(v), standard(v)) << std::hexfloat << v;
  };
  for (int i = 0; i < 50000; ++i) {
    const double any = fromBits(random());
    if (std::isfinite(any)) same(any);
    same(screen(random));
    // The agent's own mapping: origin plus extent times a 16-bit coordinate over 65535.
    same(screen(random) + (std::fabs(screen(random)) * static_cast<double>(random() % 65536)) / 65535.0);
  }
  // Powers of two and their neighbours, where the gaps to the floats below
  // and above differ.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    same(p);
    same(-p);
    same(std::nextafter(p, 0.0));
    same(std::nextafter(p, 2 * p));
  }
  EXPECT_GT(compared, 150000);
}

TEST(DecimalTextAgainstTheStandardLibrary, SameNumbersAsFromChars) {
  std::mt19937_64 random(7);
  const std::string alphabet = "0123456789.-+e x";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    for (std::size_t n = random() % 8; n > 0; --n) text += alphabet[random() % alphabet.size()];
    const double v = fromBits(random());
    if (i % 2 == 0 && std::isfinite(v)) text = portableShortestFixed(v);
    const auto ours = portableParseDecimal(text);
    const auto theirs = parseDecimal(text);  // std::from_chars
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << "'" << text << "'";
    if (ours) {
      ASSERT_EQ(std::memcmp(&*ours, &*theirs, sizeof(double)), 0) << text;
    }
  }
}

}  // namespace
}  // namespace orbelix::input

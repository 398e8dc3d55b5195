#include "calendar_store_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbelix::calendar {
namespace {

// NSDate keeps seconds since 2001-01-01 as a double, so a time goes through
// two roundings on its way in and out: this reproduces them.
constexpr double kReferenceDate = 978'307'200.0;
double throughReferenceDate(double seconds) { return (seconds - kReferenceDate) + kReferenceDate; }

TEST(StoreTime, MillisecondsComeBackExactly) {
  const Millis cases[] = {0,        1,        -1,          999,           1'741'000'000'001,
                          1'741'000'000'007, 1'741'000'000'999, 4'102'444'800'123, -62'135'596'800'001};
  for (Millis ms : cases) {
    EXPECT_EQ(millisFromSeconds(secondsFromMillis(ms)), ms) << ms;
    EXPECT_EQ(millisFromSeconds(throughReferenceDate(secondsFromMillis(ms))), ms) << ms;
  }
  // Every millisecond of one second in 2025 and one in 2099.
  for (Millis base : {Millis{1'741'000'000'000}, Millis{4'070'908'800'000}})
    for (Millis ms = base; ms < base + 1000; ++ms)
      ASSERT_EQ(millisFromSeconds(throughReferenceDate(secondsFromMillis(ms))), ms) << ms;
}

TEST(StoreTime, SubMillisecondTimesRoundToTheNearest) {
  EXPECT_EQ(millisFromSeconds(1.0004), 1000);
  EXPECT_EQ(millisFromSeconds(1.0006), 1001);
  EXPECT_EQ(millisFromSeconds(-1.0006), -1001);
}

TEST(StoreTime, TimesBeyondMillisAreRefused) {
  EXPECT_EQ(millisFromSeconds(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(millisFromSeconds(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(millisFromSeconds(1e17), std::nullopt);
  EXPECT_EQ(millisFromSeconds(-1e17), std::nullopt);
}

}  // namespace
}  // namespace orbelix::calendar

#include "input_state.h"

#include <gtest/gtest.h>

namespace orbelix::input {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

struct FakeClock {
  nanoseconds now{seconds(1000)};
  MonotonicClock clock() {
    return [this] { return now; };
  }
};

// Admits n lines at the clock's current time; how many were admitted.
int admit(RateWindow& window, int n) {
  int admitted = 0;
  for (int i = 0; i < n; ++i) admitted += window.admitLine() ? 1 : 0;
  return admitted;
}

TEST(RateWindow, Takes600LinesAndRefusesThe601st) {
  FakeClock t;
  RateWindow window(t.clock());
  window.start();
  EXPECT_EQ(admit(window, 600), 600);
  t.now += milliseconds(999);
  EXPECT_FALSE(window.admitLine());
  EXPECT_FALSE(window.admitLine());
}

TEST(RateWindow, LineExactlyOneSecondAfterTheStartOpensANewWindow) {
  FakeClock t;
  RateWindow window(t.clock());
  window.start();
  t.now += nanoseconds(seconds(1)) - nanoseconds(1);
  EXPECT_EQ(admit(window, 600), 600);
  t.now += nanoseconds(1);
  // The opening line is line 1 of the new window: 599 more fit.
  EXPECT_EQ(admit(window, 600), 600);
  EXPECT_FALSE(window.admitLine());
}

TEST(RateWindow, WindowOpensWithItsFirstLineNotOnWholeSeconds) {
  FakeClock t;
  RateWindow window(t.clock());
  window.start();
  t.now += milliseconds(2500);
  EXPECT_TRUE(window.admitLine());  // opens a window at 2.5 s
  t.now += milliseconds(999);
  EXPECT_EQ(admit(window, 599), 599);
  EXPECT_FALSE(window.admitLine());  // 3.499 s: still the window of 2.5 s
  t.now += milliseconds(1);
  EXPECT_TRUE(window.admitLine());   // 3.5 s
}

TEST(RateWindow, TakesTwiceSixHundredAcrossABorder) {
  FakeClock t;
  RateWindow window(t.clock());
  window.start();
  t.now += milliseconds(990);
  EXPECT_EQ(admit(window, 600), 600);
  t.now += milliseconds(20);
  EXPECT_EQ(admit(window, 600), 600);
  EXPECT_FALSE(window.admitLine());
}

TEST(RateWindow, ClockBeforeTheWindowStartCountsAsNoTime) {
  FakeClock t;
  RateWindow window(t.clock());
  window.start();
  t.now -= seconds(5);
  EXPECT_EQ(admit(window, 600), 600);
  EXPECT_FALSE(window.admitLine());
}

TEST(PointerState, StartsAtTheDisplayCentreWithoutADrag) {
  PointerState p = PointerState::onDisplay({-100, 50, 800, 601});
  EXPECT_EQ(p.pointerX, 300);
  EXPECT_EQ(p.pointerY, 350.5);
  EXPECT_FALSE(p.dragging);
}

}  // namespace
}  // namespace orbelix::input

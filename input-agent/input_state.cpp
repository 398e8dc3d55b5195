#include "input_state.h"

#include <utility>

namespace orbelix::input {

MonotonicClock uptimeClock() {
  // steady_clock is CLOCK_MONOTONIC on Linux and the raw uptime clock on
  // macOS: neither moves with changes of wall time.
  return [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  };
}

RateWindow::RateWindow(MonotonicClock clock) : clock_(std::move(clock)) {}

void RateWindow::start() {
  windowStart_ = clock_();
  count_ = 0;
}

bool RateWindow::admitLine() {
  std::chrono::nanoseconds now = clock_();
  // A clock reading before the window start (it cannot happen on a
  // monotonic clock) counts as no time elapsed.
  if (now - windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now;
    count_ = 1;
    return true;
  }
  if (count_ >= kMaxLines) return false;
  ++count_;
  return true;
}

PointerState PointerState::onDisplay(const DisplayBounds& display) {
  PointerState p;
  p.display = display;
  p.pointerX = display.x + display.width * 0.5;
  p.pointerY = display.y + display.height * 0.5;
  return p;
}

}  // namespace orbelix::input

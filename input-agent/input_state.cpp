#include "input_state.h"

#include <cmath>
#include <cstddef>
#include <ctime>
#include <utility>

namespace orbelix::input {

MonotonicClock uptimeClock() {
  // Neither clock moves with changes of wall time or goes back. Apple's
  // steady_clock keeps counting while the machine sleeps, so the uptime
  // clock is named there explicitly.
#ifdef __APPLE__
  constexpr clockid_t kUptime = CLOCK_UPTIME_RAW;
#else
  constexpr clockid_t kUptime = CLOCK_MONOTONIC;
#endif
  return [] {
    timespec now{};
    clock_gettime(kUptime, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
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

std::int64_t ClickCounter::press(MouseButton button, std::chrono::nanoseconds now, double x, double y) {
  std::int64_t& pressed = pressCount_[static_cast<std::size_t>(button)];
  std::int64_t count = 1;
  // The last press was of this button and has been released since.
  if (last_ && last_->button == button && pressed == 0) {
    // A clock reading before the last press (it cannot happen on a
    // monotonic clock) counts as no time elapsed.
    const bool inTime = now - last_->at <= interval;
    const bool near = std::hypot(x - last_->x, y - last_->y) <= kMaxDistance;
    if (inTime && near) count = last_->count + 1;
  }
  last_ = Press{button, now, x, y, count};
  pressed = count;
  return count;
}

std::int64_t ClickCounter::held(MouseButton button) const { return pressCount_[static_cast<std::size_t>(button)]; }

std::int64_t ClickCounter::release(MouseButton button) {
  std::int64_t& pressed = pressCount_[static_cast<std::size_t>(button)];
  const std::int64_t count = pressed > 0 ? pressed : 1;
  pressed = 0;
  return count;
}

std::int64_t PressNumbers::press(MouseButton button) {
  held_[static_cast<std::size_t>(button)] = ++last_;
  return last_;
}

std::int64_t PressNumbers::held(MouseButton button) const { return held_[static_cast<std::size_t>(button)]; }

std::int64_t PressNumbers::release(MouseButton button) {
  std::int64_t& number = held_[static_cast<std::size_t>(button)];
  const std::int64_t released = number > 0 ? number : ++last_;
  number = 0;
  return released;
}

PointerState PointerState::onDisplay(const DisplayBounds& display) {
  PointerState p;
  p.display = display;
  p.pointerX = display.x + display.width * 0.5;
  p.pointerY = display.y + display.height * 0.5;
  return p;
}

}  // namespace orbelix::input

// The state the input agent keeps for its whole run: how many lines the
// current rate window has taken, where the agent last put the pointer and
// whether a drag is on, how many clicks the latest press counts, and which
// keys and buttons it holds down.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "commands.h"
#include "event_system.h"

namespace orbelix::input {

// Reads a monotonic clock (one that never jumps with wall time nor goes back).
using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// The system's uptime clock.
MonotonicClock uptimeClock();

// At most 600 lines per window. A window opens with the first line that
// arrives one second or more after the line that opened the one before; it
// neither slides nor is aligned to any clock's seconds.
class RateWindow {
 public:
  static constexpr std::uint32_t kMaxLines = 600;

  explicit RateWindow(MonotonicClock clock);
  // Opens the first window now, with nothing counted.
  void start();
  // Counts one line read after READY; false when the window is full.
  bool admitLine();

 private:
  MonotonicClock clock_;
  std::chrono::nanoseconds windowStart_{0};
  std::uint32_t count_ = 0;
};

// Counts the clicks of a multiple click (double-click, triple-click...). A
// press counts one more than the press before it when that one was of the
// same button, has been released since, came at most `interval` earlier and
// lies at most kMaxDistance points away; any other press counts 1. A release
// carries the count of its button's latest press (1 when there was none).
class ClickCounter {
 public:
  static constexpr double kMaxDistance = 4;  // points, in a straight line

  // The system's double-click interval.
  std::chrono::nanoseconds interval = kDefaultDoubleClickInterval;

  std::int64_t press(MouseButton button, std::chrono::nanoseconds now, double x, double y);
  // The count of the button's press that is not yet released (its drags
  // carry it); 0 when none.
  std::int64_t held(MouseButton button) const;
  std::int64_t release(MouseButton button);

 private:
  struct Press {
    MouseButton button;
    std::chrono::nanoseconds at;
    double x, y;
    std::int64_t count;
  };
  std::optional<Press> last_;
  std::array<std::int64_t, 3> pressCount_{};  // of each button's latest unreleased press; 0: none
};

// Numbers the presses, so that a press, its drags and its release carry one
// mouse event number, as a mouse's events do, and the next press another:
// the system tells the events of one press from the next by it. The numbers
// start at 1 and only grow.
class PressNumbers {
 public:
  // A new number, the button's until its release.
  std::int64_t press(MouseButton button);
  // The number of the button's press that is not yet released; 0 when none.
  std::int64_t held(MouseButton button) const;
  // The number of the button's press, which is then forgotten; a new number
  // when the button has no press (a release is never of an earlier press).
  std::int64_t release(MouseButton button);

 private:
  std::int64_t last_ = 0;
  std::array<std::int64_t, 3> held_{};  // 0: none
};

struct PointerState {
  // Pointer at the display's centre, no drag.
  static PointerState onDisplay(const DisplayBounds& display);

  bool dragging = false;  // from a BUTTON press until the next release of any button
  MouseButton dragButton = MouseButton::Left;  // of the latest press
  DisplayBounds display;
  double pointerX = 0;  // where the agent last put the pointer
  double pointerY = 0;
  ClickCounter clicks;
  PressNumbers presses;
};

struct HeldInput {
  std::set<std::string> heldKeys;     // key codes as they came in KEY commands
  std::set<std::string> heldButtons;  // "left", "right", "middle"
  // The keyboard the keys are typed on, as the system reported it at start.
  KeyboardType keyboard = KeyboardType::Ansi;
};

}  // namespace orbelix::input

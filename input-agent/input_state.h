// The state the input agent keeps for its whole run: how many lines the
// current rate window has taken, where the agent last put the pointer and
// whether a drag is on, and which keys and buttons it holds down.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

struct PointerState {
  // Pointer at the display's centre, no drag.
  static PointerState onDisplay(const DisplayBounds& display);

  bool dragging = false;  // from a BUTTON press until the next release of any button
  MouseButton dragButton = MouseButton::Left;  // of the latest press
  DisplayBounds display;
  double pointerX = 0;  // where the agent last put the pointer
  double pointerY = 0;
};

struct HeldInput {
  std::set<std::string> heldKeys;     // key codes as they came in KEY commands
  std::set<std::string> heldButtons;  // "left", "right", "middle"
};

}  // namespace orbelix::input

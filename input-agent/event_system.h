// What the input agent needs of the operating system: the Accessibility
// permission, the main display's bounds, and posting synthetic mouse,
// scroll-wheel and keyboard events. The agent's logic goes through this and
// nothing else; each platform has one implementation (event_system_<os>.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace orbelix::input {

// A rectangle in global display coordinates: origin at the main display's
// upper-left corner, y growing downwards.
struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The modifier keys an event reports as held: the system's event flags
// (CoreGraphics' CGEventFlags masks, the same numbers).
using EventFlags = std::uint64_t;
inline constexpr EventFlags kFlagCapsLock = 0x00010000;
inline constexpr EventFlags kFlagShift = 0x00020000;
inline constexpr EventFlags kFlagControl = 0x00040000;
inline constexpr EventFlags kFlagOption = 0x00080000;  // Alternate
inline constexpr EventFlags kFlagCommand = 0x00100000;

// The physical arrangement of the keyboard's keys, as the system reports
// its type. The virtual key codes name positions, but ISO keyboards swap two
// of them (see key_table.h).
enum class KeyboardType { Ansi, Iso, Jis };

// The double-click interval when the system's cannot be read.
inline constexpr std::chrono::nanoseconds kDefaultDoubleClickInterval = std::chrono::milliseconds(500);

struct EventSystem {
  virtual ~EventSystem() = default;

  // Whether the process is trusted for Accessibility. With prompt set, the
  // system asks the user to grant it when it is missing, without waiting for
  // the answer.
  virtual bool isTrusted(bool prompt) = 0;

  // Whether the system lets the process post events. A trusted process can
  // still be refused (the window server then drops what it posts), so this
  // is asked apart from the trust. With prompt set, the system is asked to
  // request it when it is missing, without waiting for the answer.
  virtual bool mayPost(bool prompt) = 0;

  virtual DisplayBounds mainDisplayBounds() = 0;

  // The type of the keyboard the system reports (the one used last), ANSI
  // when it cannot tell. A system call: the agent asks once, at start.
  virtual KeyboardType keyboardType() = 0;

  // The system's double-click interval: the longest time from one press to
  // the next that still makes them one multiple click. The default when the
  // setting cannot be read.
  virtual std::chrono::nanoseconds doubleClickInterval() = 0;

  // Each creates one event (no source), sets its flags to exactly `flags`,
  // posts it at the HID event tap and releases it. False when the system
  // gave no event; nothing was posted.
  // Mouse: the event type number, the position, the button number, the
  // click state (1 single click, 2 double-click, ...) and the mouse event
  // number that a press, its drags and its release share, each 0 to leave
  // it as the system makes it (moves), and the movement in whole points
  // since the position posted before. Only moves and drags (types 5, 6, 7,
  // 27) carry a movement, (0, 0) included; presses and releases pass 0.
  virtual bool postMouse(std::uint32_t type, double x, double y, std::uint32_t button, std::int64_t clickState,
                         std::int64_t eventNumber, std::int64_t deltaX, std::int64_t deltaY, EventFlags flags) = 0;
  // Scroll wheel in pixel units, two wheels: vertical first, horizontal second.
  virtual bool postScroll(std::int32_t wheel1, std::int32_t wheel2, EventFlags flags) = 0;
  virtual bool postKey(std::uint16_t virtualKey, bool down, EventFlags flags) = 0;

  // The implementation for the platform the agent is built for.
  static std::unique_ptr<EventSystem> Create();
};

}  // namespace orbelix::input

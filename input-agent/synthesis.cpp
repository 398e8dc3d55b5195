#include "synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "key_table.h"

namespace orbelix::input {
namespace {

constexpr std::string_view kEventCreationFailed = "event_creation_failed";

std::size_t index(MouseButton button) { return static_cast<std::size_t>(button); }

std::string_view created(bool ok) { return ok ? std::string_view() : kEventCreationFailed; }

// A display holds its minimum edges but not its maximum ones (Apple's
// CGRectContainsPoint), so origin + extent is the first column of whatever
// display lies beyond, and a click meant for the edge would go there. The far
// edge is one point in, the last point column; a display no more than a point
// wide has its origin only. Far from the coordinates' origin, where doubles
// are spaced wider than a point apart, it is the last double below the end.
double farEdge(double origin, double extent) {
  const double end = origin + extent;
  const double inward = extent > 1 ? origin + (extent - 1) : origin;
  return inward < end ? inward : std::nextafter(end, origin);
}

// A MOVE coordinate on one axis of the display. Multiply before dividing:
// the other order differs in the last bit for many values, and the position
// is passed on with every bit. Neither rounded nor clamped; only 65535, the
// far edge, is moved, every other value maps by the formula alone.
double onAxis(double origin, double extent, std::uint16_t value) {
  if (value == 65535) return farEdge(origin, extent);
  return origin + (extent * value) / 65535.0;
}

// The whole point nearest a position, halves upwards (as floor(v + 0.5)
// without that sum's rounding: 0.49999999999999994 is 0). The system's delta
// fields are integers, so a movement is the change between whole points:
// a run of moves then carries, in sum, exactly the distance between the
// whole points of its first and last positions, where each step's own
// change cut to whole points would carry far less (0.9-point steps: 0 each).
// Halves go the same way on both sides of 0 (not away from it, as
// std::lround), so a movement left of or above the main display is the
// same as one a whole number of points away. Beyond 2^53 points, where
// doubles no longer hold every whole number, a position counts as +-2^53
// (NaN as 0), so that every movement fits its 64 bits.
std::int64_t wholePoint(double v) {
  constexpr double kFar = 9007199254740992.0;  // 2^53
  if (std::isnan(v)) return 0;
  const double near = std::clamp(v, -kFar, kFar);
  const double below = std::floor(near);
  return static_cast<std::int64_t>(below) + (near - below >= 0.5 ? 1 : 0);
}

struct Executor {
  EventSystem& events;
  PointerState& pointer;
  HeldInput& held;
  std::chrono::nanoseconds now;

  std::string_view operator()(const Move& move) {
    const DisplayBounds& d = pointer.display;
    // The movement is what the pointer travels on the display, from where
    // the agent last put it to where it puts it now, in whole points: both
    // mapped positions, never the system's idea of where the pointer is (the
    // user's mouse may have moved it). Applications start drag sessions on
    // it; a move to the same place carries (0, 0).
    const std::int64_t fromX = wholePoint(pointer.pointerX);
    const std::int64_t fromY = wholePoint(pointer.pointerY);
    pointer.pointerX = onAxis(d.x, d.width, move.x);
    pointer.pointerY = onAxis(d.y, d.height, move.y);
    std::uint32_t type = pointer.dragging ? kDragType[index(pointer.dragButton)] : kMouseMoved;
    std::uint32_t button = pointer.dragging ? static_cast<std::uint32_t>(pointer.dragButton) : 0;
    // A drag is part of its press, as a mouse's is: the press's click state
    // (a double-click-and-drag selects words) and its event number. While
    // dragging, the drag button's press is not yet released (any release
    // ends the drag), so both are there. Moves carry neither.
    const std::int64_t clicks = pointer.dragging ? pointer.clicks.held(pointer.dragButton) : 0;
    const std::int64_t number = pointer.dragging ? pointer.presses.held(pointer.dragButton) : 0;
    return created(events.postMouse(type, pointer.pointerX, pointer.pointerY, button, clicks, number,
                                    wholePoint(pointer.pointerX) - fromX, wholePoint(pointer.pointerY) - fromY,
                                    modifierFlags(held.heldKeys)));
  }

  std::string_view operator()(const Button& press) {
    std::string word(buttonWord(press.button));
    std::uint32_t type;
    std::int64_t clicks;
    std::int64_t number;
    if (press.state == PressState::Down) {
      held.heldButtons.insert(word);
      pointer.dragging = true;
      pointer.dragButton = press.button;
      type = kPressType[index(press.button)];
      clicks = pointer.clicks.press(press.button, now, pointer.pointerX, pointer.pointerY);
      number = pointer.presses.press(press.button);
    } else {
      held.heldButtons.erase(word);
      // Any release ends the drag, even while another button is still down.
      pointer.dragging = false;
      type = kReleaseType[index(press.button)];
      clicks = pointer.clicks.release(press.button);
      number = pointer.presses.release(press.button);
    }
    return created(events.postMouse(type, pointer.pointerX, pointer.pointerY,
                                    static_cast<std::uint32_t>(press.button), clicks, number, 0, 0,
                                    modifierFlags(held.heldKeys)));
  }

  std::string_view operator()(const Wheel& wheel) {
    // The parent sends the direction the content should move; the system's
    // wheel values count the other way. |delta| <= 1200, so no overflow.
    return created(events.postScroll(-wheel.dy, -wheel.dx, modifierFlags(held.heldKeys)));
  }

  std::string_view operator()(const Key& key) {
    // Held before the table is asked: an unknown key ends the agent anyway.
    if (key.state == PressState::Down) {
      held.heldKeys.insert(key.code);
    } else {
      held.heldKeys.erase(key.code);
    }
    return postKeyEvent(events, key.code, key.state, held.keyboard, modifierFlags(held.heldKeys));
  }

  std::string_view operator()(const ReleaseAll&) {
    releaseAll(events, pointer, held);
    return {};
  }
  std::string_view operator()(const Stop&) {
    releaseAll(events, pointer, held);
    return {};
  }
};

}  // namespace

bool mapsOntoFinitePoints(const DisplayBounds& display) {
  // The mapping multiplies before it divides, so W × 65535 is its largest
  // product; every position lies between the origin and X + W (rounding
  // keeps the order), so these bounds make every one of them finite, the
  // far edge, the centre and the movement between whole points included.
  auto axis = [](double origin, double extent) {
    return extent > 0 && std::isfinite(origin) && std::isfinite(extent * 65535.0) && std::isfinite(origin + extent);
  };
  return axis(display.x, display.width) && axis(display.y, display.height);
}

EventFlags modifierFlags(const std::set<std::string>& heldKeys) {
  EventFlags flags = 0;
  for (const std::string& code : heldKeys) flags |= modifierFlagFor(code);
  return flags;
}

std::string_view postKeyEvent(EventSystem& events, std::string_view code, PressState state, KeyboardType keyboard,
                              EventFlags flags) {
  auto virtualKey = virtualKeyFor(code, keyboard);
  if (!virtualKey) return "unsupported_key";
  return created(events.postKey(*virtualKey, state == PressState::Down, flags));
}

std::string_view executeCommand(EventSystem& events, PointerState& pointer, HeldInput& held,
                                const InputCommand& command, std::chrono::nanoseconds now) {
  return std::visit(Executor{events, pointer, held, now}, command);
}

void releaseAll(EventSystem& events, PointerState& pointer, HeldInput& held) {
  // Each release lets go of its key's flag, as a release by command does.
  std::set<std::string> stillHeld = held.heldKeys;
  for (const std::string& code : held.heldKeys) {
    stillHeld.erase(code);
    postKeyEvent(events, code, PressState::Up, held.keyboard, modifierFlags(stillHeld));
  }
  held.heldKeys.clear();
  for (const std::string& word : held.heldButtons) {
    pointer.dragging = false;
    MouseButton button = MouseButton::Left;
    if (word == "right") button = MouseButton::Right;
    if (word == "middle") button = MouseButton::Middle;
    const std::int64_t clicks = pointer.clicks.release(button);
    events.postMouse(kReleaseType[index(button)], pointer.pointerX, pointer.pointerY,
                     static_cast<std::uint32_t>(button), clicks, pointer.presses.release(button), 0, 0, 0);
  }
  held.heldButtons.clear();
  pointer.dragging = false;
}

}  // namespace orbelix::input

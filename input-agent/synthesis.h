// Carrying out commands: each MOVE, BUTTON, WHEEL and KEY posts exactly one
// event and keeps the pointer state and held input in step; releaseAll lets
// go of everything the agent pressed. A MOVE's 0 to 65535 span the main
// display, 65535 being its last point column (row), inside it.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "commands.h"
#include "event_system.h"
#include "input_state.h"

namespace orbelix::input {

// Event type numbers, indexed by MouseButton.
inline constexpr std::uint32_t kMouseMoved = 5;
inline constexpr std::uint32_t kPressType[] = {1, 3, 25};
inline constexpr std::uint32_t kReleaseType[] = {2, 4, 26};
inline constexpr std::uint32_t kDragType[] = {6, 7, 27};

// Whether MOVE can map every coordinate onto the display as a finite point:
// width and height above 0, and X, Y, W × 65535, H × 65535, X + W and Y + H
// all finite (within the doubles' range). Any other display counts as one
// without area: a position beyond the range would be posted as infinity.
bool mapsOntoFinitePoints(const DisplayBounds& display);

// The flags of the modifier keys among the held keys. Every event carries
// exactly these, computed after its own command's update of the held keys:
// a modifier's press carries its flag, its release no longer does, and keys
// the agent did not press never count.
EventFlags modifierFlags(const std::set<std::string>& heldKeys);

// Posts the key event of a key code, with its virtual key code on the given
// keyboard and the given flags: "unsupported_key" when the code is not in
// the key table, "event_creation_failed" when no event was made; empty on
// success.
std::string_view postKeyEvent(EventSystem& events, std::string_view code, PressState state, KeyboardType keyboard,
                              EventFlags flags);

// Empty on success, else "unsupported_key" or "event_creation_failed"; the
// state update of the command has been made either way. ReleaseAll and Stop
// both release everything (Stop's ending is the caller's business). `now`,
// a reading of the monotonic clock, times the presses of multiple clicks;
// a press, its drags and its release carry the press's click count and its
// event number, a new one for each press (plain moves neither), a move or
// drag the movement from the position the agent posted before, as the
// change between the whole points nearest each, halves upwards (presses and
// releases none).
std::string_view executeCommand(EventSystem& events, PointerState& pointer, HeldInput& held,
                                const InputCommand& command, std::chrono::nanoseconds now);

// Key releases first, then button releases, at the current pointer
// position; failures are passed over. Each key release carries the flags of
// the keys not yet released, the button releases none. Both sets end empty,
// the drag off.
void releaseAll(EventSystem& events, PointerState& pointer, HeldInput& held);

}  // namespace orbelix::input

// The keys a KEY command can type: key codes (names of physical keys, such
// as "KeyA" or "ArrowUp") and the macOS virtual key code of each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "event_system.h"

namespace orbelix::input {

struct KeyEntry {
  std::string_view code;
  std::uint16_t virtualKey;
};

// All 81 entries, with the virtual key codes of an ANSI keyboard.
std::span<const KeyEntry> keyTable();

// The virtual key code of a key code (exact, case-sensitive) on a keyboard
// of the given type, if it has one. Only Backquote, the key left of 1,
// depends on the type: 50 on ANSI and JIS keyboards, 10 on ISO keyboards,
// where the system swaps the codes of that key and of the key left of Z.
std::optional<std::uint16_t> virtualKeyFor(std::string_view code, KeyboardType keyboard);

// The event flag that a modifier key sets while it is held (left and right
// keys alike; CapsLock sets the Caps Lock flag while held, it does not
// toggle); 0 for every other code.
EventFlags modifierFlagFor(std::string_view code);

}  // namespace orbelix::input

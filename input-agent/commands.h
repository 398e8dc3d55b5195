// Command lines after READY: verb TAB capability [TAB arg TAB arg], turned
// into an InputCommand or the one REJECTED code that refuses the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orbelix::input {

// The numbers are the system's button numbers and index the event-type tables.
enum class MouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };
enum class PressState : std::uint8_t { Down = 0, Up = 1 };

// "left", "right" or "middle".
std::string_view buttonWord(MouseButton button);

struct Move {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const Move&) const = default;
};
struct Button {
  MouseButton button = MouseButton::Left;
  PressState state = PressState::Down;
  bool operator==(const Button&) const = default;
};
struct Wheel {
  std::int32_t dx = 0;  // -1200 to 1200
  std::int32_t dy = 0;
  bool operator==(const Wheel&) const = default;
};
struct Key {
  std::string code;  // 1 to 32 ASCII letters, digits or "-"
  PressState state = PressState::Down;
  bool operator==(const Key&) const = default;
};
struct ReleaseAll {
  bool operator==(const ReleaseAll&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};

using InputCommand = std::variant<Move, Button, Wheel, Key, ReleaseAll, Stop>;

struct ParsedCommand {
  InputCommand command;   // meaningful when code is empty
  std::string_view code;  // the REJECTED code otherwise
  // For a code that leaves open which part of the line was refused, that
  // part, for the diagnostics: "unknown verb" or "wrong field count"
  // (invalid_command), "arg3 (x)", "arg4 (y)" (invalid_coordinate),
  // "arg3 (dx)", "arg4 (dy)" (invalid_wheel_delta). Empty for the codes that
  // name it (the others).
  std::string_view part;
};

// Checks, in this order, the capability (before the verb is looked at), the
// verb with its field count, field 3, field 4; the first failure decides:
// "capability_mismatch", "invalid_command", "invalid_coordinate",
// "invalid_wheel_delta", "invalid_button", "invalid_button_state",
// "invalid_key_code".
ParsedCommand parseCommand(std::string_view line, std::string_view capability);

}  // namespace orbelix::input

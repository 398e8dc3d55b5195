#include "commands.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>

namespace orbelix::input {

std::string_view buttonWord(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Right: return "right";
    case MouseButton::Middle: return "middle";
  }
  return "left";
}

namespace {

// Fields at every TAB; only the first four are kept, but all are counted, so
// a line with too many fields is still recognised as such.
struct Fields {
  std::array<std::string_view, 4> field;
  std::size_t count = 0;
};

Fields splitFields(std::string_view line) {
  Fields f;
  for (;;) {
    std::size_t tab = line.find('\t');
    if (f.count < f.field.size()) f.field[f.count] = line.substr(0, tab);
    ++f.count;
    if (tab == std::string_view::npos) return f;
    line.remove_prefix(tab + 1);
  }
}

// One or more ASCII digits and nothing else, as a number; values beyond 32
// bits are out of every range here and fail like any other bad form.
std::optional<std::uint32_t> digits(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars takes no sign for unsigned types, so a digit came first.
  return value;
}

// [+]digits, at most 65535; "-0" is not a coordinate.
std::optional<std::uint16_t> coordinate(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto value = digits(text);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// [+|-]digits within -1200 to 1200; "-0" is zero.
std::optional<std::int32_t> wheelDelta(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto value = digits(text);
  if (!value || *value > 1200) return std::nullopt;
  auto magnitude = static_cast<std::int32_t>(*value);
  return negative ? -magnitude : magnitude;
}

std::optional<MouseButton> button(std::string_view text) {
  if (text == "left") return MouseButton::Left;
  if (text == "right") return MouseButton::Right;
  if (text == "middle") return MouseButton::Middle;
  return std::nullopt;
}

std::optional<PressState> pressState(std::string_view text) {
  if (text == "down") return PressState::Down;
  if (text == "up") return PressState::Up;
  return std::nullopt;
}

bool isKeyCode(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

ParsedCommand rejected(std::string_view code, std::string_view part = {}) { return {ReleaseAll{}, code, part}; }

}  // namespace

ParsedCommand parseCommand(std::string_view line, std::string_view capability) {
  Fields f = splitFields(line);
  if (f.count < 2 || f.field[1] != capability) return rejected("capability_mismatch");

  std::string_view verb = f.field[0];
  std::size_t wanted = 0;
  if (verb == "MOVE" || verb == "BUTTON" || verb == "WHEEL" || verb == "KEY") {
    wanted = 4;
  } else if (verb == "RELEASE_ALL" || verb == "STOP") {
    wanted = 2;
  }
  if (wanted == 0) return rejected("invalid_command", "unknown verb");
  if (f.count != wanted) return rejected("invalid_command", "wrong field count");

  std::string_view a = f.field[2];
  std::string_view b = f.field[3];
  if (verb == "MOVE") {
    auto x = coordinate(a);
    if (!x) return rejected("invalid_coordinate", "arg3 (x)");
    auto y = coordinate(b);
    if (!y) return rejected("invalid_coordinate", "arg4 (y)");
    return {Move{*x, *y}, {}, {}};
  }
  if (verb == "WHEEL") {
    auto dx = wheelDelta(a);
    if (!dx) return rejected("invalid_wheel_delta", "arg3 (dx)");
    auto dy = wheelDelta(b);
    if (!dy) return rejected("invalid_wheel_delta", "arg4 (dy)");
    return {Wheel{*dx, *dy}, {}, {}};
  }
  if (verb == "BUTTON") {
    auto which = button(a);
    if (!which) return rejected("invalid_button");
    auto state = pressState(b);
    if (!state) return rejected("invalid_button_state");
    return {Button{*which, *state}, {}, {}};
  }
  if (verb == "KEY") {
    if (!isKeyCode(a)) return rejected("invalid_key_code");
    auto state = pressState(b);
    if (!state) return rejected("invalid_button_state");
    return {Key{std::string(a), *state}, {}, {}};
  }
  if (verb == "RELEASE_ALL") return {ReleaseAll{}, {}, {}};
  return {Stop{}, {}, {}};
}

}  // namespace orbelix::input

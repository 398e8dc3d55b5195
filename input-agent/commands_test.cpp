#include "commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orbelix::input {
namespace {

const std::string kCap = "abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";

// verb, the capability, then the arguments, joined by TABs.
std::string line(std::string_view verb, std::vector<std::string> args = {}) {
  std::string s(verb);
  s += '\t';
  s += kCap;
  for (const auto& a : args) s += '\t' + a;
  return s;
}

struct Case {
  std::string line;
  std::string_view code;  // empty: accepted as `command`
  InputCommand command = ReleaseAll{};
};

TEST(ParseCommand, AcceptsAndRefusesByTheFirstFailingCheck) {
  std::string upperCap = kCap;
  upperCap[0] = 'A';
  const std::vector<Case> cases = {
      // The capability is checked before anything else.
      {"", "capability_mismatch"},
      {"STOP", "capability_mismatch"},
      {"STOP\t" + upperCap, "capability_mismatch"},
      {"STOP\t" + kCap + "x", "capability_mismatch"},
      {"STOP\t" + kCap.substr(1), "capability_mismatch"},
      {"KEY\twrong\tKeyA\tdown", "capability_mismatch"},
      {"NOPE\twrong", "capability_mismatch"},
      {kCap + "\tSTOP", "capability_mismatch"},
      // Then the verb and its field count, before any argument.
      {"\t" + kCap, "invalid_command"},
      {line("HELLO"), "invalid_command"},
      {line("stop"), "invalid_command"},
      {line("STOP "), "invalid_command"},
      {line("STOP", {""}), "invalid_command"},
      {line("RELEASE_ALL", {"x"}), "invalid_command"},
      {line("MOVE", {"1"}), "invalid_command"},
      {line("MOVE"), "invalid_command"},
      {line("MOVE", {"x", "y", ""}), "invalid_command"},
      {line("KEY", {"Key_A"}), "invalid_command"},
      // MOVE coordinates: [+]digits up to 65535, leading zeros free.
      {line("MOVE", {"+0", "00065535"}), "", Move{0, 65535}},
      {line("MOVE", {"65535", "0"}), "", Move{65535, 0}},
      {line("MOVE", {std::string(400, '0') + "7", "+00"}), "", Move{7, 0}},
      {line("MOVE", {"65536", "0"}), "invalid_coordinate"},
      {line("MOVE", {"-0", "0"}), "invalid_coordinate"},
      {line("MOVE", {" 1", "0"}), "invalid_coordinate"},
      {line("MOVE", {"1 ", "0"}), "invalid_coordinate"},
      {line("MOVE", {"1e3", "0"}), "invalid_coordinate"},
      {line("MOVE", {"", "0"}), "invalid_coordinate"},
      {line("MOVE", {"+", "0"}), "invalid_coordinate"},
      {line("MOVE", {"-", "0"}), "invalid_coordinate"},
      {line("MOVE", {"++1", "0"}), "invalid_coordinate"},
      {line("MOVE", {"0x10", "0"}), "invalid_coordinate"},
      {line("MOVE", {"4294967296", "0"}), "invalid_coordinate"},       // 2^32
      {line("MOVE", {"18446744073709551617", "0"}), "invalid_coordinate"},  // 2^64 + 1
      {line("MOVE", {"0", "65536"}), "invalid_coordinate"},
      {line("MOVE", {"0", "1\r"}), "invalid_coordinate"},
      // WHEEL deltas: [+|-]digits within -1200..1200.
      {line("WHEEL", {"-0", "+1200"}), "", Wheel{0, 1200}},
      {line("WHEEL", {"-1200", "00000000001"}), "", Wheel{-1200, 1}},
      {line("WHEEL", {"10", "-120"}), "", Wheel{10, -120}},
      {line("WHEEL", {"1201", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"-1201", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"12345678901", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"4294967297", "0"}), "invalid_wheel_delta"},  // 2^32 + 1
      {line("WHEEL", {"-4294967295", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"-", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"+-1", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"--1", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"", "0"}), "invalid_wheel_delta"},
      {line("WHEEL", {"0", "1.5"}), "invalid_wheel_delta"},
      // BUTTON: the button word, then the state word.
      {line("BUTTON", {"left", "down"}), "", Button{MouseButton::Left, PressState::Down}},
      {line("BUTTON", {"right", "up"}), "", Button{MouseButton::Right, PressState::Up}},
      {line("BUTTON", {"middle", "down"}), "", Button{MouseButton::Middle, PressState::Down}},
      {line("BUTTON", {"Left", "down"}), "invalid_button"},
      {line("BUTTON", {"Left", "pressed"}), "invalid_button"},
      {line("BUTTON", {"left", "pressed"}), "invalid_button_state"},
      {line("BUTTON", {"left", "DOWN"}), "invalid_button_state"},
      // KEY: the key code's form only; the table is asked later.
      {line("KEY", {"KeyA", "up"}), "", Key{"KeyA", PressState::Up}},
      {line("KEY", {"NumpadEnter", "down"}), "", Key{"NumpadEnter", PressState::Down}},
      {line("KEY", {std::string(32, 'a'), "down"}), "", Key{std::string(32, 'a'), PressState::Down}},
      {line("KEY", {"a-1", "down"}), "", Key{"a-1", PressState::Down}},
      {line("KEY", {std::string(33, 'a'), "down"}), "invalid_key_code"},
      {line("KEY", {"Key_A", "down"}), "invalid_key_code"},
      {line("KEY", {"Key.A", "down"}), "invalid_key_code"},
      {line("KEY", {"Key A", "down"}), "invalid_key_code"},
      {line("KEY", {"K\xc3\xa9y", "down"}), "invalid_key_code"},
      {line("KEY", {"", "down"}), "invalid_key_code"},
      {line("KEY", {"Key_A", "pressed"}), "invalid_key_code"},
      {line("KEY", {"KeyA", "pressed"}), "invalid_button_state"},
      {line("RELEASE_ALL"), "", ReleaseAll{}},
      {line("STOP"), "", Stop{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommand parsed = parseCommand(c.line, kCap);
    EXPECT_EQ(parsed.code, c.code);
    if (c.code.empty()) {
      EXPECT_EQ(parsed.command, c.command);
    }
  }
}

// The part of the line a refusal names for the diagnostics, only where its
// code leaves that open.
TEST(ParseCommand, RefusalNamesThePartItRefusesWhereTheCodeDoesNot) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {line("stop"), "unknown verb"},
      {line("MOVE", {"1"}), "wrong field count"},
      {line("STOP", {""}), "wrong field count"},
      {line("MOVE", {"x", "0"}), "arg3 (x)"},
      {line("MOVE", {"0", "x"}), "arg4 (y)"},
      {line("WHEEL", {"x", "0"}), "arg3 (dx)"},
      {line("WHEEL", {"0", "x"}), "arg4 (dy)"},
      // The code alone says it: the marker's answer, the one-field checks.
      {"SYNC", ""},
      {"KEY\twrong\tKeyA\tdown", ""},
      {line("BUTTON", {"Left", "down"}), ""},
      {line("BUTTON", {"left", "pressed"}), ""},
      {line("KEY", {"Key_A", "down"}), ""},
      {line("KEY", {"KeyA", "pressed"}), ""},
  };
  for (const auto& [text, part] : cases) {
    SCOPED_TRACE(text);
    const ParsedCommand parsed = parseCommand(text, kCap);
    EXPECT_FALSE(parsed.code.empty());
    EXPECT_EQ(parsed.part, part);
  }
}

TEST(ParseCommand, KeyCodeIsCopiedOutOfTheLine) {
  std::string text = line("KEY", {"ShiftLeft", "down"});
  ParsedCommand parsed = parseCommand(text, kCap);
  text.assign(text.size(), 'x');
  ASSERT_TRUE(parsed.code.empty());
  EXPECT_EQ(std::get<Key>(parsed.command).code, "ShiftLeft");
}

}  // namespace
}  // namespace orbelix::input

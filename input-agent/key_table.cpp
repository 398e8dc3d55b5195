#include "key_table.h"

#include <array>

namespace orbelix::input {
namespace {

// The right-hand command key, Insert, the numeric keypad, F13 and above, the
// international and the media keys are left out on purpose.
constexpr std::array<KeyEntry, 81> kKeys{{
    // letters
    {"KeyA", 0}, {"KeyS", 1}, {"KeyD", 2}, {"KeyF", 3}, {"KeyH", 4}, {"KeyG", 5},
    {"KeyZ", 6}, {"KeyX", 7}, {"KeyC", 8}, {"KeyV", 9}, {"KeyB", 11}, {"KeyQ", 12},
    {"KeyW", 13}, {"KeyE", 14}, {"KeyR", 15}, {"KeyY", 16}, {"KeyT", 17}, {"KeyO", 31},
    {"KeyU", 32}, {"KeyI", 34}, {"KeyP", 35}, {"KeyL", 37}, {"KeyJ", 38}, {"KeyK", 40},
    {"KeyN", 45}, {"KeyM", 46},
    // digits
    {"Digit1", 18}, {"Digit2", 19}, {"Digit3", 20}, {"Digit4", 21}, {"Digit6", 22},
    {"Digit5", 23}, {"Digit9", 25}, {"Digit7", 26}, {"Digit8", 28}, {"Digit0", 29},
    // punctuation
    {"Equal", 24}, {"Minus", 27}, {"BracketRight", 30}, {"BracketLeft", 33}, {"Quote", 39},
    {"Semicolon", 41}, {"Backslash", 42}, {"Comma", 43}, {"Slash", 44}, {"Period", 47},
    {"Backquote", 50},
    // editing and whitespace
    {"Enter", 36}, {"Tab", 48}, {"Space", 49}, {"Backspace", 51}, {"Escape", 53},
    {"Delete", 117},
    // modifiers
    {"MetaLeft", 55}, {"ShiftLeft", 56}, {"CapsLock", 57}, {"AltLeft", 58},
    {"ControlLeft", 59}, {"ShiftRight", 60}, {"AltRight", 61}, {"ControlRight", 62},
    // function keys
    {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98},
    {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111},
    // navigation
    {"Home", 115}, {"PageUp", 116}, {"End", 119}, {"PageDown", 121}, {"ArrowLeft", 123},
    {"ArrowRight", 124}, {"ArrowDown", 125}, {"ArrowUp", 126},
}};

}  // namespace

std::span<const KeyEntry> keyTable() { return kKeys; }

std::optional<std::uint16_t> virtualKeyFor(std::string_view code, KeyboardType keyboard) {
  // On ISO keyboards macOS gives the key left of 1 the code 10 and the key
  // left of Z (IntlBackslash, not in the table) the code 50, which ANSI
  // keyboards give the key left of 1; applications that report physical
  // keys swap the two back there (Chromium's ISO key-code map, SDL's Cocoa
  // keyboard code). JIS keyboards are not swapped, and their keys of their
  // own (Yen, Ro, Eisu, Kana) are not in the table.
  constexpr std::uint16_t kIsoKeyLeftOfOne = 10;
  if (keyboard == KeyboardType::Iso && code == "Backquote") return kIsoKeyLeftOfOne;
  // 81 short strings: a straight walk costs less than the one system call
  // each key event makes.
  for (const KeyEntry& entry : kKeys) {
    if (entry.code == code) return entry.virtualKey;
  }
  return std::nullopt;
}

EventFlags modifierFlagFor(std::string_view code) {
  struct Modifier {
    std::string_view code;
    EventFlags flag;
  };
  static constexpr Modifier kModifiers[] = {
      {"MetaLeft", kFlagCommand},   {"ShiftLeft", kFlagShift},     {"ShiftRight", kFlagShift},
      {"AltLeft", kFlagOption},     {"AltRight", kFlagOption},     {"ControlLeft", kFlagControl},
      {"ControlRight", kFlagControl}, {"CapsLock", kFlagCapsLock},
  };
  for (const Modifier& m : kModifiers) {
    if (m.code == code) return m.flag;
  }
  return 0;
}

}  // namespace orbelix::input

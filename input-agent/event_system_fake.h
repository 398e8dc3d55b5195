// A recording EventSystem for the unit tests: every creation is written down
// in the event log's line form ("mouse 1 400 300 0", "scroll 120 -10",
// "key 56 down"), a mouse line followed by " click N" when it sets the
// click state N, then, with recordNumbers, by " number N" when it sets the
// event number N, then, with recordMovement, by " delta DX DY" (every mouse
// line, 0 0 included), and any line by " flags 0x20000" (hexadecimal) when
// the event's flags are not 0; creations can be made to fail after a number
// of them.
#pragma once

#include <string>
#include <vector>

#include "event_system.h"

namespace orbelix::input {

struct FakeEventSystem : EventSystem {
  bool trusted = true;
  bool lastPrompt = false;
  bool postAllowed = true;
  DisplayBounds bounds{0, 0, 800, 600};
  int creationsLeft = -1;            // < 0: no limit
  bool recordNumbers = false;        // off: the lines of the event log
  bool recordMovement = false;
  std::vector<std::string> posted;   // created and posted events
  int failed = 0;                    // creations that gave no event

  bool isTrusted(bool prompt) override;
  bool mayPost(bool) override { return postAllowed; }
  std::chrono::nanoseconds clickInterval = kDefaultDoubleClickInterval;

  DisplayBounds mainDisplayBounds() override { return bounds; }
  KeyboardType keyboard = KeyboardType::Ansi;
  KeyboardType keyboardType() override { return keyboard; }
  std::chrono::nanoseconds doubleClickInterval() override { return clickInterval; }
  bool postMouse(std::uint32_t type, double x, double y, std::uint32_t button, std::int64_t clickState,
                 std::int64_t eventNumber, std::int64_t deltaX, std::int64_t deltaY, EventFlags flags) override;
  bool postScroll(std::int32_t wheel1, std::int32_t wheel2, EventFlags flags) override;
  bool postKey(std::uint16_t virtualKey, bool down, EventFlags flags) override;

 private:
  bool create();
  void record(std::string line, EventFlags flags);
};

}  // namespace orbelix::input

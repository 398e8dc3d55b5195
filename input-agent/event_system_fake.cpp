#include "event_system_fake.h"

#include "decimal_text.h"

namespace orbelix::input {

bool FakeEventSystem::isTrusted(bool prompt) {
  lastPrompt = prompt;
  return trusted;
}

bool FakeEventSystem::create() {
  if (creationsLeft == 0) {
    ++failed;
    return false;
  }
  if (creationsLeft > 0) --creationsLeft;
  return true;
}

bool FakeEventSystem::postMouse(std::uint32_t type, double x, double y, std::uint32_t button) {
  if (!create()) return false;
  posted.push_back("mouse " + std::to_string(type) + " " + shortestFixed(x) + " " + shortestFixed(y) + " " +
                   std::to_string(button));
  return true;
}

bool FakeEventSystem::postScroll(std::int32_t wheel1, std::int32_t wheel2) {
  if (!create()) return false;
  posted.push_back("scroll " + std::to_string(wheel1) + " " + std::to_string(wheel2));
  return true;
}

bool FakeEventSystem::postKey(std::uint16_t virtualKey, bool down) {
  if (!create()) return false;
  posted.push_back("key " + std::to_string(virtualKey) + (down ? " down" : " up"));
  return true;
}

}  // namespace orbelix::input

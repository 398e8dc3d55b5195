#include "event_system_fake.h"

#include <cstdio>
#include <utility>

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

void FakeEventSystem::record(std::string line, EventFlags flags) {
  if (flags != 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, " flags 0x%llx", static_cast<unsigned long long>(flags));
    line += hex;
  }
  posted.push_back(std::move(line));
}

bool FakeEventSystem::postMouse(std::uint32_t type, double x, double y, std::uint32_t button,
                                std::int64_t clickState, std::int64_t eventNumber, std::int64_t deltaX,
                                std::int64_t deltaY, EventFlags flags) {
  if (!create()) return false;
  record("mouse " + std::to_string(type) + " " + shortestFixed(x) + " " + shortestFixed(y) + " " +
             std::to_string(button) + (clickState != 0 ? " click " + std::to_string(clickState) : "") +
             (recordNumbers && eventNumber != 0 ? " number " + std::to_string(eventNumber) : "") +
             (recordMovement ? " delta " + std::to_string(deltaX) + " " + std::to_string(deltaY) : ""),
         flags);
  return true;
}

bool FakeEventSystem::postScroll(std::int32_t wheel1, std::int32_t wheel2, EventFlags flags) {
  if (!create()) return false;
  record("scroll " + std::to_string(wheel1) + " " + std::to_string(wheel2), flags);
  return true;
}

bool FakeEventSystem::postKey(std::uint16_t virtualKey, bool down, EventFlags flags) {
  if (!create()) return false;
  record("key " + std::to_string(virtualKey) + (down ? " down" : " up"), flags);
  return true;
}

}  // namespace orbelix::input

// input-agent: turns command lines from its parent into synthetic input
// events on the main display.
#include "event_system.h"
#include "input_state.h"
#include "main_loop.h"

int main() {
  auto events = orbelix::input::EventSystem::Create();
  return orbelix::input::runInputAgent(*events, orbelix::input::uptimeClock());
}

// input-agent: turns command lines from its parent into synthetic input
// events on the main display.
#include "diagnostics.h"
#include "event_system.h"
#include "info_plist_section.h"
#include "input_state.h"
#include "main_loop.h"
#include "version_request.h"

int main(int argc, char** argv) {
  // Answered before the event system is made; every other argument is ignored.
  if (orbelix::program::isVersionRequest(argc, argv)) return orbelix::program::printVersion("input-agent");
  orbelix::program::startDiagnostics("input-agent");
  auto events = orbelix::input::EventSystem::Create();
  return orbelix::input::runInputAgent(*events, orbelix::input::uptimeClock());
}

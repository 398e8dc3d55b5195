#include "main_loop.h"

#include <csignal>
#include <string_view>
#include <variant>

#include "commands.h"
#include "handshake.h"
#include "line_reader.h"
#include "replies.h"
#include "synthesis.h"

namespace orbelix::input {
namespace {

// Every ERROR ends the agent as it stands: whatever it holds stays pressed.
int fail(std::string_view code) {
  writeReply("ERROR", code);
  return 1;
}

}  // namespace

int runInputAgent(EventSystem& events, MonotonicClock clock) {
  // A parent that stops reading must not end the agent: writes then fail
  // quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
  agent::StdinReader reader(0);

  agent::HelloResult hello = agent::performHandshake(reader, kMaxLineLength);
  if (!hello.accepted) return fail(hello.code);
  // Asks the system to prompt the user, but does not wait for the answer.
  if (!events.isTrusted(true)) return fail("accessibility_required");
  DisplayBounds display = events.mainDisplayBounds();
  if (!(display.width > 0) || !(display.height > 0)) return fail("display_unavailable");
  PointerState pointer = PointerState::onDisplay(display);
  pointer.clicks.interval = events.doubleClickInterval();
  writeReply("READY", "macos");

  HeldInput held;
  RateWindow window(clock);
  window.start();
  for (;;) {
    agent::InputLine line = agent::readInputLine(reader, kMaxLineLength);
    if (line.status == agent::LineStatus::Failed) return fail(line.code);
    if (line.status == agent::LineStatus::End) {
      releaseAll(events, pointer, held);
      return 0;
    }
    // Every line counts, refused ones included; a limited line is not parsed.
    if (!window.admitLine()) return fail("input_rate_limited");

    ParsedCommand parsed = parseCommand(line.text, hello.capability);
    if (!parsed.code.empty()) {
      writeReply("REJECTED", parsed.code);
      continue;
    }
    if (std::holds_alternative<Stop>(parsed.command)) {
      releaseAll(events, pointer, held);
      writeReply("STOPPED", "macos");
      return 0;
    }
    std::string_view code = executeCommand(events, pointer, held, parsed.command, clock());
    if (!code.empty()) return fail(code);
  }
}

}  // namespace orbelix::input

#include "main_loop.h"

#include <csignal>
#include <string_view>
#include <variant>

#include "commands.h"
#include "diagnostics.h"
#include "handshake.h"
#include "line_reader.h"
#include "replies.h"
#include "synthesis.h"

namespace orbelix::input {
namespace {

// Every ERROR ends the agent as it stands: whatever it holds stays pressed.
// `check` names the failure in the diagnostic line; `error` is the errno
// behind it, when there is one.
int fail(std::string_view check, std::string_view code, int error = 0) {
  program::diagnose(check, program::codeDetail("ERROR " + std::string(code), error));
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
  if (!hello.accepted) return fail("handshake", hello.code, hello.error);
  // Asks the system to prompt the user, but does not wait for the answer.
  if (!events.isTrusted(true)) return fail("accessibility", "accessibility_required");
  // Trusted is not yet allowed to post: the system would drop every event,
  // and each command would pass for done. Refused, it is the same missing
  // grant for the parent. Asked only once trusted, so at most one prompt.
  if (!events.mayPost(true)) return fail("post-access", "accessibility_required");
  DisplayBounds display = events.mainDisplayBounds();
  // A display too large for its positions to be numbers is no more usable
  // than one without area: a MOVE on it would post infinity.
  if (!mapsOntoFinitePoints(display)) return fail("display", "display_unavailable");
  PointerState pointer = PointerState::onDisplay(display);
  pointer.clicks.interval = events.doubleClickInterval();
  // Once, as the display: asking is a system call, and the keyboard that a
  // session types on does not change under it.
  const KeyboardType keyboard = events.keyboardType();
  writeReply("READY", "macos");

  HeldInput held;
  held.keyboard = keyboard;
  RateWindow window(clock);
  window.start();
  for (;;) {
    agent::InputLine line = agent::readInputLine(reader, kMaxLineLength);
    if (line.status == agent::LineStatus::Failed) return fail("read", line.code, line.error);
    if (line.status == agent::LineStatus::End) {
      releaseAll(events, pointer, held);
      return 0;
    }
    // Every line counts, refused ones included; a limited line is not parsed.
    if (!window.admitLine()) return fail("rate", "input_rate_limited");

    ParsedCommand parsed = parseCommand(line.text, hello.capability);
    if (!parsed.code.empty()) {
      // A refusal whose code names the part of the line it refuses is told
      // in full by its reply, and gets no line: a parent that follows every
      // command with a marker (answered capability_mismatch) would otherwise
      // fill standard error with them and lose the line that mattered.
      if (!parsed.part.empty() && program::diagnosticsEnabled())
        program::diagnose("command", "REJECTED " + std::string(parsed.code) + ": " + std::string(parsed.part));
      writeReply("REJECTED", parsed.code);
      continue;
    }
    if (std::holds_alternative<Stop>(parsed.command)) {
      releaseAll(events, pointer, held);
      writeReply("STOPPED", "macos");
      return 0;
    }
    std::string_view code = executeCommand(events, pointer, held, parsed.command, clock());
    if (!code.empty()) return fail("command", code);
  }
}

}  // namespace orbelix::input

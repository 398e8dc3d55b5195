// The input agent's process frame: handshake, Accessibility and display
// checks, READY, then one command line at a time until STOP, the end of
// input or a fatal condition.
#pragma once

#include "event_system.h"
#include "input_state.h"

namespace orbelix::input {

// The longest line, terminator included, the agent reads.
inline constexpr std::size_t kMaxLineLength = 512;

// Runs the whole session on standard input and output and returns the exit
// status: 0 after STOPPED or the end of input, 1 after an ERROR line.
int runInputAgent(EventSystem& events, MonotonicClock clock);

}  // namespace orbelix::input

// A pseudo-terminal for the tests that give a program a terminal to read or
// to write to.
#pragma once

namespace orbelix::testing {

// Opens a pseudo-terminal, in the order pipe(2) gives its ends: fds[0] the
// terminal a program reads (not made anyone's controlling terminal), fds[1]
// the controlling side the test writes its lines to. The terminal is in its
// usual line mode with echo off; both are close-on-exec. False when none
// could be made.
bool openPseudoTerminal(int fds[2]);

// Turns the terminal's output processing off, so that what a program writes
// to it reaches the controlling side byte for byte (LF stays LF). False when
// the mode could not be set.
bool passOutputAsIs(int terminal);

}  // namespace orbelix::testing

// A pseudo-terminal for the tests that give a program a terminal to read.
#pragma once

namespace orbelix::testing {

// Opens a pseudo-terminal, in the order pipe(2) gives its ends: fds[0] the
// terminal a program reads (not made anyone's controlling terminal), fds[1]
// the controlling side the test writes its lines to. The terminal is in its
// usual line mode with echo off; both are close-on-exec. False when none
// could be made.
bool openPseudoTerminal(int fds[2]);

}  // namespace orbelix::testing

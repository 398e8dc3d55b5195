// poll(2) stand-ins for the tests of the waits: each counts its calls.
#pragma once

#include <atomic>
#include <poll.h>

#include "wait_ready.h"

namespace orbelix::program {

// Calls to the fakes below since the test last set it to 0.
extern std::atomic<int> pollCalls;

// The system's poll.
int systemPoll(pollfd* fds, nfds_t count, int timeoutMs);

// macOS's poll for a device without kqueue support (/dev/tty, /dev/null; a
// pseudo-terminal polls normally there): POLLNVAL at once, as it "does not
// support devices". The tests' pseudo-terminals stand for such a device. Past kSpinCalls calls it is the system's poll, so that a caller
// which only spins on it still ends, and the count shows the spin.
constexpr int kSpinCalls = 1000;
int devicePoll(pollfd* fds, nfds_t count, int timeoutMs);

// The descriptor closed while it is waited for: it closes each one and
// answers POLLNVAL, as poll does for a descriptor that is not open.
int closingPoll(pollfd* fds, nfds_t count, int timeoutMs);

// "system poll", "device poll" or "closing poll" (one of the three above),
// for naming a test's case.
const char* pollName(PollCall poll);

}  // namespace orbelix::program

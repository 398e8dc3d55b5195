// Waiting until a descriptor can be read or written, devices included.
#pragma once

#include <poll.h>

namespace orbelix::program {

// The poll(2) that a wait uses: the system's, or in a test one that answers
// as macOS's does for a device it cannot poll.
using PollCall = int (*)(pollfd* fds, nfds_t count, int timeoutMs);

// poll(2) for one descriptor that also waits on a device where the system's
// poll cannot (macOS's: "does not support devices"; it answers POLLNVAL for
// /dev/tty, /dev/null and the like, not for a pseudo-terminal). Waits up to `timeoutMs`
// (-1: as long as it takes; 0: only looks) until `fd` is ready for `events`
// (POLLIN, POLLOUT). The events that are ready, with POLLHUP or POLLERR when
// poll reports them, never POLLNVAL; 0 when the time ran out; -1 with errno
// when the wait failed (EINTR for a signal, EBADF for a descriptor that is
// not open). A descriptor that neither poll nor select can wait on is
// reported ready after a pause (at most 10 ms, and never past the timeout),
// for the caller's read or write to tell.
int waitReady(int fd, short events, int timeoutMs, PollCall pollCall = ::poll);

}  // namespace orbelix::program

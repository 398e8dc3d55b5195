#include "poll_fake.h"

#include <unistd.h>

namespace orbelix::program {

std::atomic<int> pollCalls{0};

int systemPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  ++pollCalls;
  return ::poll(fds, count, timeoutMs);
}

int devicePoll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (++pollCalls > kSpinCalls) return ::poll(fds, count, timeoutMs);
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = POLLNVAL;
  return static_cast<int>(count);
}

int closingPoll(pollfd* fds, nfds_t count, int) {
  ++pollCalls;
  for (nfds_t i = 0; i < count; ++i) {
    ::close(fds[i].fd);
    fds[i].revents = POLLNVAL;
  }
  return static_cast<int>(count);
}

const char* pollName(PollCall poll) {
  if (poll == systemPoll) return "system poll";
  return poll == devicePoll ? "device poll" : "closing poll";
}

}  // namespace orbelix::program

#include "pseudo_terminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace orbelix::testing {
namespace {

// Echo off: the controlling side then holds nothing that the test must drain.
bool withoutEcho(int terminal) {
  termios mode{};
  if (::tcgetattr(terminal, &mode) != 0) return false;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return ::tcsetattr(terminal, TCSANOW, &mode) == 0;
}

}  // namespace

bool passOutputAsIs(int terminal) {
  termios mode{};
  if (::tcgetattr(terminal, &mode) != 0) return false;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(terminal, TCSANOW, &mode) == 0;
}

bool openPseudoTerminal(int fds[2]) {
  // posix_openpt rather than openpty: the same header and library on Linux
  // and macOS.
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0) return false;
  int terminal = -1;
  if (::fcntl(controller, F_SETFD, FD_CLOEXEC) == 0 && ::grantpt(controller) == 0 && ::unlockpt(controller) == 0) {
    const char* name = ::ptsname(controller);
    if (name != nullptr) terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (terminal < 0 || !withoutEcho(terminal)) {
    if (terminal >= 0) ::close(terminal);
    ::close(controller);
    return false;
  }
  fds[0] = terminal;
  fds[1] = controller;
  return true;
}

}  // namespace orbelix::testing

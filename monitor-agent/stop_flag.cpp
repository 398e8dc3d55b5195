#include "stop_flag.h"

#include <unistd.h>

namespace orbelix::monitor {

// Whichever thread lets go last: by then set() has returned.
StopFlag::~StopFlag() {
  if (const int fd = wakeRead_.load(); fd >= 0) ::close(fd);
  if (const int fd = wakeWrite_.load(); fd >= 0) ::close(fd);
}

}  // namespace orbelix::monitor

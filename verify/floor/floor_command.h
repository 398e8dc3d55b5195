// verify-floor's command line, one store operation per process:
//   verify-floor status
//   verify-floor snapshot START_MS END_MS CALENDAR_ID...
//   verify-floor create CALENDAR_ID START_MS END_MS TITLE URL
//   verify-floor notes EVENT_ID NOTES
// On success one line on standard output (the status, the number of
// events, the new event's identifier, "saved") and exit 0; otherwise
// "verify-floor: " and the reason on standard error and exit 1.
#pragma once

#include <string>
#include <vector>

#include "store_floor.h"

namespace orbelix::verify {

struct FloorOutcome {
  int exitCode = 0;
  std::string out;  // with its LF
  std::string err;  // with its LF
};

FloorOutcome runFloorCommand(const std::vector<std::string>& args, StoreFloor& floor);

}  // namespace orbelix::verify

// The host application's window: the case in progress, how far the run is,
// the last verdict, what the kit is doing, and, in its own line until it is
// no longer needed, what the person must do now (answer a prompt) and how
// long the kit waits for it; a Stop button. It is the run's Progress: the
// calls come from the thread that runs the cases and are shown on the main
// thread. Each is also written as a line to standard error, which the
// script keeps (open --stderr).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "progress.h"

namespace orbelix::verify {

class HostWindow : public Progress {
 public:
  // Opens the window; on the main thread. `onStop` runs on the main thread
  // when the person presses Stop.
  static std::unique_ptr<HostWindow> Open(std::function<void()> onStop);

  // On the main thread: the run is being stopped (Stop, or a signal); the
  // kit is removing its calendars.
  virtual void stopping() = 0;
  // On the main thread: the run is over; the summary line and the report.
  virtual void finished(const std::string& summary, const std::string& reportDir) = 0;
};

}  // namespace orbelix::verify

// What the kit tells the person who runs it while it runs: which case, how
// far, and what the person must do now. The host application shows it in its
// window; the console version (console_progress.h) writes lines.
// Every call comes from the thread that runs the cases.
#pragma once

#include <string>

namespace orbelix::verify {

struct Progress {
  virtual ~Progress() = default;
  // Case `index` (from 1) of `total` starts.
  virtual void caseStarted(int index, int total, const std::string& name) = 0;
  // It ended: "passed", "failed", "skipped" or "manual", with one line of detail.
  virtual void caseFinished(const std::string& name, const std::string& verdict, const std::string& detail) = 0;
  // A line about what the kit is doing ("removing 3 calendars").
  virtual void note(const std::string& text) = 0;
  // The person must now do this (answer a prompt, read a text); shown until
  // personNoLongerNeeded(). The kit waits at most `timeoutSeconds` for the
  // result it expects and then goes on, the case failed.
  virtual void personMustNow(const std::string& instruction, int timeoutSeconds) = 0;
  virtual void personNoLongerNeeded() = 0;
};

}  // namespace orbelix::verify

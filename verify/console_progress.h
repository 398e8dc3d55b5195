// Progress as lines on a stream (verify-kit's standard error on Linux, or a
// terminal): one line per case start and end, per note, per instruction.
#pragma once

#include <cstdio>

#include "progress.h"

namespace orbelix::verify {

class ConsoleProgress : public Progress {
 public:
  explicit ConsoleProgress(std::FILE* out) : out_(out) {}
  void caseStarted(int index, int total, const std::string& name) override;
  void caseFinished(const std::string& name, const std::string& verdict, const std::string& detail) override;
  void note(const std::string& text) override;
  void personMustNow(const std::string& instruction, int timeoutSeconds) override;
  void personNoLongerNeeded() override;

 private:
  std::FILE* out_;
};

}  // namespace orbelix::verify

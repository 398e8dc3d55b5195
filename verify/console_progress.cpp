#include "console_progress.h"

namespace orbelix::verify {

void ConsoleProgress::caseStarted(int index, int total, const std::string& name) {
  std::fprintf(out_, "[%d/%d] %s\n", index, total, name.c_str());
  std::fflush(out_);
}

void ConsoleProgress::caseFinished(const std::string& name, const std::string& verdict, const std::string& detail) {
  std::fprintf(out_, "  %s: %s%s%s\n", name.c_str(), verdict.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(out_);
}

void ConsoleProgress::note(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void ConsoleProgress::personMustNow(const std::string& instruction, int timeoutSeconds) {
  std::fprintf(out_, ">> %s (waiting up to %d s)\n", instruction.c_str(), timeoutSeconds);
  std::fflush(out_);
}

void ConsoleProgress::personNoLongerNeeded() {}

}  // namespace orbelix::verify

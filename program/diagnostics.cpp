#include "diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "utf8.h"

namespace orbelix::program {
namespace {

// At most PIPE_BUF on every platform (512 on macOS), so that one write
// carries the whole line.
constexpr std::size_t kMaxLine = 512;

bool enabled = false;
std::string programName;
PollCall stderrPoll = ::poll;

// A control character (C0, DEL or C1) or a byte that is part of no
// well-formed character becomes '?': a parent that splits standard error into
// lines, or decodes it strictly as UTF-8, must get one line per failure. A
// detail may carry bytes from outside (a store path, an errno text), so
// neither can be assumed.
void appendClean(std::string& line, std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8CharacterLength(text);
    const auto first = static_cast<unsigned char>(text[0]);
    const bool control = length == 1 ? first < 0x20 || first == 0x7f
                                     : length == 2 && first == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0;
    line.append(length == 0 || control ? std::string_view("?") : text.substr(0, length));
    text.remove_prefix(length == 0 ? 1 : length);
  }
}

}  // namespace

bool diagnosticsRequested(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

void startDiagnostics(std::string_view program) {
  programName = std::string(program);
  enabled = diagnosticsRequested(std::getenv("ORBELIX_DIAGNOSTICS"));
}

bool diagnosticsEnabled() { return enabled; }

std::string diagnosticLine(std::string_view program, std::string_view operation, std::string_view detail) {
  std::string line;
  line.reserve(kMaxLine);
  appendClean(line, program);
  line.append(": ");
  appendClean(line, operation);
  line.append(": ");
  appendClean(line, detail);
  // The line is well-formed UTF-8 by now, so a cut that does not fall on a
  // continuation byte falls between two characters.
  if (line.size() > kMaxLine - 1) {
    std::size_t cut = kMaxLine - 1;
    while ((static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    line.resize(cut);
  }
  line.push_back('\n');
  return line;
}

void diagnose(std::string_view operation, std::string_view detail) {
  if (!enabled) return;
  const int saved = errno;  // callers may still look at the errno they reported
  const std::string line = diagnosticLine(programName, operation, detail);
  // A standard error that cannot take the line now (a pipe the parent does
  // not drain) loses it rather than holding up the program's work: a line
  // this short goes in one piece whenever the look finds room, on a
  // terminal too (a helper run by hand).
  const int ready = waitReady(STDERR_FILENO, POLLOUT, 0, stderrPoll);
  if (ready > 0 && (ready & POLLOUT) != 0) {
    ssize_t n;
    do {
      n = ::write(STDERR_FILENO, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
  }
  errno = saved;
}

void setDiagnosticsPollForTesting(PollCall pollCall) { stderrPoll = pollCall; }

std::string errnoDetail(int error) { return "errno " + std::to_string(error) + ": " + std::strerror(error); }

std::string codeDetail(std::string_view code, int error) {
  std::string detail(code);
  if (error != 0) detail.append(": ").append(errnoDetail(error));
  return detail;
}

}  // namespace orbelix::program

// Opt-in diagnostics: with ORBELIX_DIAGNOSTICS=1 in the environment, one
// line per failure on standard error, "<program>: <operation>: <detail>" LF,
// carrying what the reply on standard output cannot (an errno, a store
// error's domain and code, the code an agent answered with). Without it, or
// with any other value, nothing is ever written. Callers pass no calendar
// content (titles, notes, calendar names) in a detail.
#pragma once

#include <string>
#include <string_view>

#include "wait_ready.h"

namespace orbelix::program {

// Reads the variable, once, at the start of the process; until then, and in
// a process that never calls it, the diagnostics stay off.
void startDiagnostics(std::string_view program);
// The same rule for a given value (nullptr: unset): on only for "1".
bool diagnosticsRequested(const char* value);
bool diagnosticsEnabled();

// Writes one line when the diagnostics are on; nothing otherwise.
void diagnose(std::string_view operation, std::string_view detail);

// For tests only: the poll that diagnose looks at standard error with (the
// system's until set), so that a test can answer as macOS's does for a
// terminal. Not for the programs.
void setDiagnosticsPollForTesting(PollCall pollCall);

// The line as written, always well-formed UTF-8: control characters and
// bytes that are part of no well-formed character become '?' (a line stays
// one line), and a long line is cut between two characters to at most 512
// bytes, its LF included.
std::string diagnosticLine(std::string_view program, std::string_view operation, std::string_view detail);

// "errno <n>: <the system's text for it>".
std::string errnoDetail(int error);
// The code alone, or "<code>: errno <n>: <text>" when an errno is known (not 0).
std::string codeDetail(std::string_view code, int error);

}  // namespace orbelix::program

// What the cases share: the check that fails a case, and the forms in which
// they report what they saw.
#pragma once

#include <cstddef>
#include <string>

#include "calendar_fixture.h"
#include "child_process.h"

namespace orbelix::verify {

// Fails the case (CaseFailure) with `otherwise` unless `holds`.
void check(bool holds, const std::string& otherwise);
// An instant as the helpers write it: UTC, whole seconds ("2027-01-10T09:00:00Z").
std::string iso(Millis ms);
// The wall clock, as the monitor agent's time stamps and "capturedAt" read it.
Millis wallNowMs();
// A new command id: a random UUID in lower case.
std::string newCommandId();
// Bytes for a report line: control characters escaped, cut after `limit`.
std::string shown(const std::string& bytes, std::size_t limit = 300);
// One decimal: "12.5".
std::string fixed1(double v);
// The file name of a program's path.
std::string programName(const std::string& path);
// The program started with --version alone.
testing::ChildResult versionRun(const std::string& program);

}  // namespace orbelix::verify

// The kit's report: a folder with report.md (for a person, to paste into a
// bug report), report.xml (JUnit, for CI) and diagnostics/<case>.txt (each
// helper's diagnostics of that case). Neither names the user's calendars:
// sources appear by type only, calendars only when the kit made them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner.h"
#include "system_info.h"

namespace orbelix::verify {

enum class Verdict { kPassed, kFailed, kSkipped, kManual };
const char* verdictName(Verdict v);  // "passed", "failed", "skipped", "manual"

// One process the case started and timed, from its start to its exit.
struct TimedRequest {
  std::string program;  // "calendar-bridge", "verify-floor", "monitor-agent"
  std::string label;    // what it was for: "create", "create (repeated)"
  double wallMs = 0;
  int exitCode = -1;
};

struct CaseResult {
  std::string name;
  std::string area;      // "calendar" or "monitor"
  std::string expected;
  std::string observed;  // for skipped: the reason; for manual: the instruction
  Verdict verdict = Verdict::kFailed;
  double seconds = 0;
  std::vector<TimedRequest> requests;
  std::string diagnostics;
};

// The helper's median wall time for one action beside the floor's.
struct ActionTiming {
  std::string action;
  std::vector<double> helperMs;
  std::vector<double> floorMs;
};

struct CleanupSummary {
  int presentBefore = 0;        // calendars in the store when the kit began (not named)
  int leftByEarlierRun = 0;     // found in the ledger at the start and removed
  int created = 0;              // recorded this run
  int removed = 0;
  bool checked = false;         // the store was read again after the removal
  std::vector<std::string> left;  // what that read found: identifiers and why
  std::vector<std::string> notes;
};

struct ReportInput {
  std::string backend;
  std::string startedAt;  // ISO 8601, UTC
  SystemFacts facts;
  std::vector<std::string> sourceTypes;  // sourceTypeName of each source, in the store's order
  std::vector<CaseResult> results;
  std::vector<ActionTiming> timings;
  CleanupSummary cleanup;
  RunCounts counts;
};

// The source type's name for the report; `icloud` names the iCloud source.
std::string sourceTypeName(int type, bool icloud);
// Median of the values (0 when there are none).
double median(std::vector<double> values);

std::string markdownReport(const ReportInput& input);
std::string junitReport(const ReportInput& input);
// Writes the folder (made when missing); throws when it cannot.
void writeReport(const std::string& dir, const ReportInput& input);

}  // namespace orbelix::verify

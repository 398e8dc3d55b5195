// The kit's entry: runs the case table (cases.h) against the helpers given,
// with the calendar fixture and system facts of the backend, and writes the
// report. The host application on a Mac and verify-kit on Linux both call
// runKit; nothing else differs between them.
//
// The run: the ledger left by an earlier run is cleared first (its calendars
// removed by identifier), the calendars present are recorded, the cases run
// in the table's order (each helper a child of this process, with
// ORBELIX_DIAGNOSTICS=1, its stderr kept for the case), every calendar the
// kit made is removed by identifier, the store is checked for any left, and
// the report is written. An interrupt (RunOptions::interrupted) ends the
// case in progress as failed and goes straight to the removal.
#pragma once

#include <atomic>
#include <string>

#include "calendar_fixture.h"
#include "progress.h"
#include "system_info.h"

namespace orbelix::verify {

struct RunOptions {
  // The programs: the three helpers and the kit's floor (verify-floor).
  std::string monitorAgent;
  std::string inputAgent;
  std::string calendarBridge;
  std::string floor;
  // Where the report goes (made if missing): report.md, report.xml
  // (JUnit) and diagnostics/<case>.txt.
  std::string reportDir;
  // Where the ledger of the kit's calendars lives between runs; it must
  // outlive a crash of the run, so not a temporary folder.
  std::string ledgerPath;
  // Lists the cases and the calendars the run would create and remove, and
  // touches nothing: no helper is started, the store is not opened.
  bool dryRun = false;
  // Makes the kit work in the iCloud source, where there is one (never
  // without); else in the local source.
  bool allowICloud = false;
  // Bounds, in milliseconds: one helper request; a permission prompt
  // answered by the person; until a second process sees a new event; one
  // monitor-agent session case.
  int requestTimeoutMs = 30000;
  int promptTimeoutMs = 120000;
  int visibilityTimeoutMs = 10000;
  int monitorTimeoutMs = 15000;
  // Set (from a signal handler or the window's Stop button) to end the run
  // early; the kit's calendars are still removed.
  const std::atomic<bool>* interrupted = nullptr;
};

struct RunCounts {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  int manual = 0;
};

// "verify-macos: N passed, N failed, N skipped, N manual", no line end.
std::string summaryLine(const RunCounts& counts);

// Runs the kit. A dry run writes its listing through `progress` (note) and
// returns counts of zero. Throws only when the report folder cannot be
// written; every other failure is a failed case.
RunCounts runKit(const RunOptions& options, CalendarFixture& fixture, SystemInfo& system, Progress& progress);

}  // namespace orbelix::verify

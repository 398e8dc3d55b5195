#include "runner.h"

#include <time.h>

#include <filesystem>
#include <set>

#include "cases.h"
#include "ledger.h"
#include "report.h"
#include "session.h"

namespace orbelix::verify {
namespace {

std::string utcNow() {
  time_t now = time(nullptr);
  struct tm t {};
  gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

bool interrupted(const RunOptions& options) { return options.interrupted && options.interrupted->load(); }

void count(RunCounts& counts, Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed: ++counts.passed; break;
    case Verdict::kFailed: ++counts.failed; break;
    case Verdict::kSkipped: ++counts.skipped; break;
    case Verdict::kManual: ++counts.manual; break;
  }
}

void dryRun(const RunOptions& options, CalendarFixture& fixture, Progress& progress) {
  const bool standIns = fixture.backend() == "stand-ins";
  const auto& table = caseTable();
  progress.note("verify-macos dry run on " + fixture.backend() + ": nothing is started, made or removed");
  progress.note("cases (" + std::to_string(table.size()) + "):");
  for (const auto& c : table) {
    std::string how = "runs";
    if (!c.notOn(standIns).empty()) how = "skipped: " + c.notOn(standIns);
    else if (!c.manual.empty()) how = "manual: " + c.manual;
    progress.note("  " + c.name + " - " + c.expectedOn(standIns) + " [" + how + "]");
  }
  progress.note(std::string("calendars it would create, in the ") + (options.allowICloud ? "iCloud (else the local)" : "local") +
                " source, each recorded by identifier in " + options.ledgerPath + " and removed by identifier at the end:");
  for (const auto& p : plannedCalendars(standIns))
    progress.note("  create and remove: \"" + p.title + "\" (made by " + p.madeBy + "; " + p.purpose + ")");
  // The ledger is only read: what an earlier run left is named, not removed.
  try {
    Ledger ledger(options.ledgerPath);
    for (const auto& e : ledger.entries())
      progress.note("  remove (left by an earlier run): " + e.id + " (" + e.purpose + ")");
  } catch (const std::exception& e) {
    progress.note(std::string("  the ledger cannot be read: ") + e.what());
  }
  progress.note("binding directory: a new temporary one, removed at the end");
}

// Removes what the ledger names, by identifier, never one that was there
// before the run; then reads the store again for anything left.
void cleanUp(Session& session, CleanupSummary& summary) {
  auto& ledger = session.ledger;
  for (const auto& entry : std::vector<LedgerEntry>(ledger.entries())) {
    if (ledger.existedBefore(entry.id)) {
      summary.notes.push_back("not removed, as it was there before the run: " + entry.id);
      ledger.forget(entry.id);
      continue;
    }
    try {
      // Not found means gone only where the kit has the store open: without
      // access EventKit finds no calendar at all, and the entry must stay
      // for a run that has it.
      if (session.fixture.removeCalendar(entry.id)) {
        ++summary.removed;
      } else if (!session.storePrepared()) {
        summary.notes.push_back("not found without access to the store: " + entry.id +
                                "; kept in the ledger for the next run");
        continue;
      }
      ledger.forget(entry.id);
    } catch (const std::exception& e) {
      summary.notes.push_back("could not remove " + entry.id + " (" + e.what() + "); kept in the ledger for the next run");
    }
  }
  if (!ledger.beforeKnown()) return;
  try {
    for (const auto& c : session.fixture.calendars()) {
      bool recorded = false;
      for (const auto& e : ledger.entries()) recorded = recorded || e.id == c.id;
      if (recorded) summary.left.push_back(c.id + " (the kit's, still there after its removal)");
      else if (!ledger.existedBefore(c.id))
        summary.left.push_back(c.id + " (not there before the run and not recorded by the kit: left alone)");
    }
    summary.checked = true;
  } catch (const std::exception& e) {
    summary.notes.push_back(std::string("the store could not be read after the removal: ") + e.what());
  }
}

}  // namespace

std::string summaryLine(const RunCounts& c) {
  return "verify-macos: " + std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed, " +
         std::to_string(c.skipped) + " skipped, " + std::to_string(c.manual) + " manual";
}

RunCounts runKit(const RunOptions& options, CalendarFixture& fixture, SystemInfo& system, Progress& progress) {
  if (options.dryRun) {
    dryRun(options, fixture, progress);
    return {};
  }
  std::filesystem::create_directories(options.reportDir);
  const bool standIns = fixture.backend() == "stand-ins";
  ReportInput report;
  report.backend = fixture.backend();
  report.startedAt = utcNow();
  report.facts = system.facts();

  Ledger ledger(options.ledgerPath);
  Session session(options, fixture, progress, ledger);
  const time_t now = time(nullptr);
  session.day = (static_cast<Millis>(now) / 86400 + 10) * 86'400'000;

  const auto& table = caseTable();
  int index = 0;
  try {
    // Where access is there already, what an earlier run left goes first.
    if (fixture.authorizationStatus() == 3) session.prepareStore();
  } catch (const std::exception& e) {
    progress.note(std::string("the store could not be prepared: ") + e.what());
  }
  for (const auto& entry : table) {
    ++index;
    CaseResult result;
    result.name = entry.name;
    result.area = entry.area;
    result.expected = entry.expectedOn(standIns);
    if (interrupted(options)) {
      result.verdict = Verdict::kSkipped;
      result.observed = "not run: the run was interrupted";
      count(report.counts, result.verdict);
      report.results.push_back(result);
      continue;
    }
    progress.caseStarted(index, static_cast<int>(table.size()), entry.name);
    const long long start = nowNs();
    session.beginCase(result);
    if (!entry.notOn(standIns).empty()) {
      result.verdict = Verdict::kSkipped;
      result.observed = entry.notOn(standIns);
    } else if (!entry.manual.empty()) {
      result.verdict = Verdict::kManual;
      result.observed = entry.manual;
    } else {
      try {
        result.observed = entry.play(session);
        // Cases that list one finding per program end on a separator.
        while (result.observed.size() >= 2 && result.observed.compare(result.observed.size() - 2, 2, "; ") == 0)
          result.observed.resize(result.observed.size() - 2);
        result.verdict = Verdict::kPassed;
      } catch (const CaseSkip& e) {
        result.verdict = Verdict::kSkipped;
        result.observed = e.what();
      } catch (const std::exception& e) {
        result.verdict = Verdict::kFailed;
        result.observed = e.what();
      }
    }
    session.endCase();
    result.seconds = elapsedMsSince(start) / 1000;
    progress.caseFinished(entry.name, verdictName(result.verdict), result.observed);
    count(report.counts, result.verdict);
    report.results.push_back(std::move(result));
  }
  if (interrupted(options)) {
    report.results.push_back({"run.interrupted", "run", "the run goes to its end", "interrupted; the kit's calendars removed",
                              Verdict::kFailed, 0, {}, ""});
    ++report.counts.failed;
  }

  progress.note("removing the kit's calendars by identifier");
  report.cleanup.leftByEarlierRun = session.leftByEarlierRun();
  report.cleanup.presentBefore = session.presentBefore();
  report.cleanup.notes = session.startNotes;
  const int recorded = static_cast<int>(ledger.entries().size());
  cleanUp(session, report.cleanup);
  report.cleanup.created = recorded;
  if (report.cleanup.checked && !report.cleanup.left.empty()) {
    report.results.push_back({"run.nothing-left", "calendar", "no calendar of the kit's is left in the store",
                              "calendars left: " + std::to_string(report.cleanup.left.size()), Verdict::kFailed, 0, {}, ""});
    ++report.counts.failed;
  }
  // Without access there are no sources to name; the report says so.
  if (session.storePrepared()) {
    try {
      for (const auto& source : fixture.sources())
        report.sourceTypes.push_back(sourceTypeName(source.type, source.icloud));
    } catch (const std::exception& e) {
      progress.note(std::string("the sources could not be read: ") + e.what());
    }
  }
  report.timings = session.timings();
  writeReport(options.reportDir, report);
  return report.counts;
}

}  // namespace orbelix::verify

// The runner's paths for a Mac's backend, played here: a fixture that says
// it is EventKit (over the stand-in database, which the helpers use too),
// so that the person's part (the prompt, the manual case) runs through the
// same runner as on a Mac and reaches the progress and the report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "calendar_fixture.h"
#include "cases.h"
#include "child_process.h"
#include "report.h"
#include "runner.h"

namespace orbelix::verify {
namespace {

struct AsIfEventKit : CalendarFixture {
  std::unique_ptr<CalendarFixture> real = CalendarFixture::Create();
  std::string backend() const override { return "eventkit"; }
  int authorizationStatus() override { return real->authorizationStatus(); }
  bool requestAccess(Millis timeoutMs) override { return real->requestAccess(timeoutMs); }
  std::vector<FixtureSource> sources() override { return real->sources(); }
  std::vector<FixtureCalendar> calendars() override { return real->calendars(); }
  std::optional<FixtureCalendar> calendarWithIdentifier(const std::string& id) override {
    return real->calendarWithIdentifier(id);
  }
  std::string createCalendar(const std::string& title, const std::string& sourceId) override {
    return real->createCalendar(title, sourceId);
  }
  bool removeCalendar(const std::string& id) override { return real->removeCalendar(id); }
  // As EventKit offers none the kit could make.
  ReadOnlyOffer offerReadOnlyCalendar(const std::string&, const std::string&) override {
    return {std::nullopt, false, "no read-only calendar in the local or iCloud source"};
  }
  FixtureEventResult createEvent(const NewFixtureEvent& event) override {
    if (event.kind == FixtureKind::kCancelled) return {"", "EventKit cannot set an event's status"};
    return real->createEvent(event);
  }
  std::optional<FixtureEvent> eventWithIdentifier(const std::string& id) override { return real->eventWithIdentifier(id); }
  std::vector<FixtureEvent> eventsInRange(const std::vector<std::string>& ids, Millis start, Millis end) override {
    return real->eventsInRange(ids, start, end);
  }
  std::vector<FixtureEvent> eventsWithURL(const std::string& url, const std::vector<std::string>& ids, Millis start,
                                          Millis end) override {
    return real->eventsWithURL(url, ids, start, end);
  }
  std::string moveEvent(const std::string& id, const std::string& calendarId) override {
    return real->moveEvent(id, calendarId);
  }
};

struct FactsFake : SystemInfo {
  SystemFacts facts() override { return {"macOS 14.4.1", "23E224", "Mac14,2", "ANSI", {"1470x956 pt, main"}, true}; }
};

// Records each call as a line.
struct ProgressFake : Progress {
  std::string calls;
  void caseStarted(int, int, const std::string&) override {}
  void caseFinished(const std::string& name, const std::string& verdict, const std::string&) override {
    if (name == "calendar.prompt-text" || name == "calendar.authorize") calls += name + " " + verdict + "\n";
  }
  void note(const std::string&) override {}
  void personMustNow(const std::string& instruction, int timeoutSeconds) override {
    calls += "person: " + instruction + " (" + std::to_string(timeoutSeconds) + " s)\n";
  }
  void personNoLongerNeeded() override { calls += "person done\n"; }
};

TEST(RunnerOnAMacsBackend, ThePersonIsAskedAndTheManualCaseReported) {
  testing::TempDir dir;
  setenv("ORBELIX_CALENDAR_DB", dir.file("calendar.db").c_str(), 1);
  AsIfEventKit fixture;
  FactsFake facts;
  ProgressFake progress;
  RunOptions options;
  options.monitorAgent = std::string(ORBELIX_BIN_DIR) + "/monitor-agent";
  options.inputAgent = std::string(ORBELIX_BIN_DIR) + "/input-agent";
  options.calendarBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";
  options.floor = VERIFY_FLOOR;
  options.reportDir = dir.file("report");
  options.ledgerPath = dir.file("ledger.json");
  options.promptTimeoutMs = 7000;
  options.visibilityTimeoutMs = 300;
  RunCounts counts = runKit(options, fixture, facts, progress);

  EXPECT_EQ(progress.calls,
            "person: macOS asks for access to your calendars for the verification kit: choose \"Allow Full Access\" "
            "(macOS 14 and later) or \"OK\" (macOS 13) (7 s)\n"
            "person done\n"
            "calendar.authorize passed\n"
            "calendar.prompt-text manual\n");
  // calendar.prompt-text and every other case for a person's eyes on a Mac.
  int manual = 0;
  for (const auto& c : caseTable()) manual += !c.manual.empty() && c.notOnEventKit.empty();
  EXPECT_EQ(counts.manual, manual);
  EXPECT_GE(manual, 1);
  const std::string md = testing::readFile(dir.file("report/report.md"));
  EXPECT_NE(md.find("| calendar.prompt-text | manual | the prompt shows the host application's name and its usage "
                    "text | When macOS asked for calendar access, did the dialog name"),
            std::string::npos);
  EXPECT_NE(md.find("| calendar.snapshot-cancelled | skipped | a cancelled event is not busy | EventKit cannot set an "
                    "event's status |"),
            std::string::npos);
  EXPECT_NE(md.find("| calendar.read-only | skipped | "), std::string::npos);
  EXPECT_NE(md.find("| hardware model | Mac14,2 (Apple silicon) |"), std::string::npos);
  // What a Mac's build must show, which this one does not: said, not passed.
  EXPECT_NE(md.find("| monitor.version | failed | --version: name and version, revision, \"build: release\" | "
                    "monitor-agent: build: stand-ins"),
            std::string::npos);
  EXPECT_NE(md.find("- checked at the end: none is left"), std::string::npos);
}

// Without access EventKit shows no calendar, so a ledger entry that an
// earlier run left is not found: it must stay for a run that has access,
// not be dropped as if it were gone.
struct WithoutAccess : AsIfEventKit {
  int authorizationStatus() override { return 2; }  // denied
  bool requestAccess(Millis) override { return false; }
  std::vector<FixtureSource> sources() override { return {}; }
  std::vector<FixtureCalendar> calendars() override { return {}; }
  std::optional<FixtureCalendar> calendarWithIdentifier(const std::string&) override { return std::nullopt; }
  bool removeCalendar(const std::string&) override { return false; }
};

TEST(RunnerOnAMacsBackend, WithoutAccessTheLedgerOfAnEarlierRunIsKept) {
  testing::TempDir dir;
  setenv("ORBELIX_CALENDAR_DB", dir.file("calendar.db").c_str(), 1);
  const std::string ledger = dir.file("ledger.json");
  testing::writeFile(ledger, R"({"calendars":[{"id":"left-by-earlier-run","purpose":"fixture A"}]})" "\n");
  WithoutAccess fixture;
  FactsFake facts;
  ProgressFake progress;
  RunOptions options;
  options.monitorAgent = std::string(ORBELIX_BIN_DIR) + "/monitor-agent";
  options.inputAgent = std::string(ORBELIX_BIN_DIR) + "/input-agent";
  options.calendarBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";
  options.floor = VERIFY_FLOOR;
  options.reportDir = dir.file("report");
  options.ledgerPath = ledger;
  options.promptTimeoutMs = 100;
  options.visibilityTimeoutMs = 100;
  runKit(options, fixture, facts, progress);

  EXPECT_NE(testing::readFile(ledger).find("left-by-earlier-run"), std::string::npos);
  EXPECT_NE(testing::readFile(dir.file("report/report.md")).find("kept in the ledger for the next run"),
            std::string::npos);
}

}  // namespace
}  // namespace orbelix::verify

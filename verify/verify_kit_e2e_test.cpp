// verify-kit end to end on the stand-ins: the whole table against the real
// helpers, its report, its cleaning up, and its failure on planted faults
// (a store that loses the notes, a helper that answers without writing).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "calendar_fixture.h"
#include "cases.h"
#include "child_process.h"
#include "helpers_fake.h"

namespace orbelix::verify {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class VerifyKit : public ::testing::Test {
 protected:
  TempDir dir;
  std::string db = dir.file("calendar.db");
  std::string report = dir.file("report");
  std::string ledger = dir.file("state/ledger.json");

  // The fixture over this test's database, as the kit's own.
  std::unique_ptr<CalendarFixture> store() {
    setenv("ORBELIX_CALENDAR_DB", db.c_str(), 1);
    return CalendarFixture::Create();
  }

  testing::ChildResult run(std::vector<std::string> extra = {}, const std::string& helpers = ORBELIX_BIN_DIR) {
    testing::ChildOptions options;
    options.args = {"--helpers", helpers, "--report", report, "--ledger", ledger, "--visibility-timeout-ms", "300"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.setEnv["ORBELIX_CALENDAR_DB"] = db;
    return testing::runProgram(VERIFY_KIT, "", options, std::chrono::seconds(100));
  }

  std::string helpersWith(const std::string& script) { return helpersFolderWith(dir, "calendar-bridge", script); }

  std::string verdict(const std::string& name) {
    std::smatch m;
    const std::string md = readFile(report + "/report.md");
    if (std::regex_search(md, m, std::regex("\\n\\| " + std::regex_replace(name, std::regex("\\."), "\\.") +
                                            " \\| (\\w+) \\| [^\\n]*\\| ([^\\n]*) \\|\\n")))
      return m[1].str() + ": " + m[2].str();
    return "not in the report";
  }

  // The calendars the store has besides the seeded one.
  std::vector<std::string> calendarsBesidesTheSeed() {
    std::vector<std::string> titles;
    for (const auto& c : store()->calendars())
      if (c.title != "Calendar") titles.push_back(c.title);
    return titles;
  }
};

const std::string kRealBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";

TEST_F(VerifyKit, RunsTheWholeTableOnTheStandInsAndReportsIt) {
  auto result = run();
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto& table = caseTable();
  // The cases the stand-ins cannot play are skipped with their reasons;
  // every other case passed.
  int skipped = 0;
  for (const auto& c : table) {
    const std::string v = verdict(c.name);
    if (!c.notOnStandIns.empty()) EXPECT_EQ(v, "skipped: " + c.notOnStandIns);
#ifdef ORBELIX_SANITIZE
    else if (c.name == "monitor.linkage") EXPECT_EQ(v, "skipped: an instrumented build links the sanitizer runtimes");
#endif
    else EXPECT_EQ(v.substr(0, 7), "passed:") << c.name << ": " << v;
    skipped += v.rfind("skipped", 0) == 0;
  }
  EXPECT_EQ(result.out, "verify-macos: " + std::to_string(table.size() - skipped) + " passed, 0 failed, " +
                            std::to_string(skipped) + " skipped, 0 manual\n");

  const std::string md = readFile(report + "/report.md");
  EXPECT_NE(md.find("\n" + result.out + "\n"), std::string::npos) << "the summary line alone on a line";
  EXPECT_NE(md.find("| macOS version | Linux "), std::string::npos);
  EXPECT_NE(md.find("## Calendar sources\n\nTypes only, in the store's order (no titles of the user's calendars):\n\n- local\n"),
            std::string::npos);
  // Each writing action timed with the floor beside it, as a ratio.
  for (const char* action : {"status", "snapshot", "create", "appendNotes"})
    EXPECT_TRUE(std::regex_search(md, std::regex(std::string("\\n\\| ") + action +
                                                 " \\| \\d+ \\| [0-9.]+ \\| [0-9.]+ \\| [0-9.]+ \\|\\n")))
        << action;
  EXPECT_NE(md.find("- created by this run (recorded by identifier): 5\n- removed by identifier at the end: 5\n"
                    "- checked at the end: none is left"),
            std::string::npos)
      << md;
  // The user's seeded calendar is never named in the report.
  EXPECT_EQ(md.find("| Calendar"), std::string::npos);

  const std::string xml = readFile(report + "/report.xml");
  EXPECT_NE(xml.find("<testsuite name=\"verify-macos.stand-ins\" tests=\"" + std::to_string(table.size()) +
                     "\" failures=\"0\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\""),
            std::string::npos)
      << xml.substr(0, 400);
  EXPECT_NE(xml.find("<testcase classname=\"calendar\" name=\"calendar.snapshot-declined\""), std::string::npos);
  EXPECT_NE(xml.find("<skipped message=\"the stand-ins show no prompt\"/>"), std::string::npos);
  EXPECT_NE(readFile(report + "/diagnostics/calendar.create.txt").find("\"action\":\"create\""), std::string::npos);

  EXPECT_TRUE(calendarsBesidesTheSeed().empty());
  EXPECT_FALSE(std::filesystem::exists(ledger)) << "the ledger is empty at the end";
}

TEST_F(VerifyKit, FailsWhenTheStoreLosesTheNotesAfterTheHelperAnswered) {
  const std::string dropNotes =
      "#!/usr/bin/env python3\n"
      "import json, os, sqlite3, subprocess, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "r = subprocess.run(['" + kRealBridge + "'] + sys.argv[1:], input=data, capture_output=True)\n"
      "sys.stdout.buffer.write(r.stdout)\n"
      "sys.stderr.buffer.write(r.stderr)\n"
      "if r.returncode == 0 and json.loads(data).get('action') == 'appendNotes':\n"
      "    c = sqlite3.connect(os.environ['ORBELIX_CALENDAR_DB'])\n"
      "    c.execute('UPDATE events SET notes = NULL')\n"
      "    c.commit()\n"
      "sys.exit(r.returncode)\n";
  auto result = run({}, helpersWith(dropNotes));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("calendar.append-notes"), "failed: the appointment has no notes after appendNotes");
  EXPECT_EQ(verdict("calendar.create").substr(0, 7), "passed:") << "the fault is the notes' alone";
  EXPECT_TRUE(std::regex_match(result.out, std::regex("verify-macos: \\d+ passed, [1-9]\\d* failed, \\d+ skipped, 0 manual\n")))
      << result.out;
  EXPECT_TRUE(calendarsBesidesTheSeed().empty()) << "removed after the failures too";
}

TEST_F(VerifyKit, FailsWhenTheHelperAnswersWithoutWriting) {
  const std::string answersOnly =
      "#!/bin/bash\n"
      "input=$(cat)\n"
      "case \"$input\" in *'\"action\":\"create\"'*) printf '{\"data\":{\"eventId\":\"NOT-WRITTEN\"},\"ok\":true}'; exit 0 ;; esac\n"
      "printf '%s' \"$input\" | exec '" + kRealBridge + "' \"$@\"\n";
  auto result = run({}, helpersWith(answersOnly));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("calendar.create"), "failed: waited 300 ms for the new event to be seen by the kit, in vain");
  EXPECT_EQ(verdict("calendar.snapshot").substr(0, 7), "passed:") << "the fault is the create's alone";
  EXPECT_TRUE(calendarsBesidesTheSeed().empty());
}

TEST_F(VerifyKit, SaysSoWhenACalendarIsLeftThatItDidNotRecord) {
  // A helper that makes a calendar where none is expected ("list"): the kit
  // does not take it for its own, and its last look at the store finds it.
  const std::string makesOne =
      "#!/usr/bin/env python3\n"
      "import json, os, sqlite3, subprocess, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "if json.loads(data).get('action') == 'list':\n"
      "    c = sqlite3.connect(os.environ['ORBELIX_CALENDAR_DB'])\n"
      "    c.execute(\"INSERT INTO calendars (id, title, source_id) SELECT 'STRAY', 'stray', id FROM sources LIMIT 1\")\n"
      "    c.commit()\n"
      "r = subprocess.run(['" + kRealBridge + "'] + sys.argv[1:], input=data)\n"
      "sys.exit(r.returncode)\n";
  auto result = run({}, helpersWith(makesOne));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("run.nothing-left"), "failed: calendars left: 1");
  EXPECT_NE(readFile(report + "/report.md")
                .find("- **left:** STRAY (not there before the run and not recorded by the kit: left alone)\n"),
            std::string::npos);
  EXPECT_EQ(calendarsBesidesTheSeed(), std::vector<std::string>{"stray"});
}

TEST_F(VerifyKit, LeavesACalendarThatAppearsDuringConfigureAndIsNotTheHelpers) {
  // Another calendar appears while configure runs (the person's, or one
  // that iCloud brings in): it is not the kit's, so it is not removed.
  const std::string addsOne =
      "#!/usr/bin/env python3\n"
      "import json, os, sqlite3, subprocess, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "if json.loads(data).get('action') == 'configure':\n"
      "    c = sqlite3.connect(os.environ['ORBELIX_CALENDAR_DB'])\n"
      "    c.execute(\"INSERT OR IGNORE INTO calendars (id, title, source_id) SELECT 'SYNCED', 'Work', id FROM sources LIMIT 1\")\n"
      "    c.commit()\n"
      "r = subprocess.run(['" + kRealBridge + "'] + sys.argv[1:], input=data)\n"
      "sys.exit(r.returncode)\n";
  auto result = run({}, helpersWith(addsOne));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(calendarsBesidesTheSeed(), std::vector<std::string>{"Work"});
  EXPECT_NE(readFile(report + "/report.md")
                .find("- **left:** SYNCED (not there before the run and not recorded by the kit: left alone)\n"),
            std::string::npos);
}

TEST_F(VerifyKit, ClearsWhatAnEarlierRunLeftAndLeavesTheUsersCalendars) {
  auto s = store();
  const std::string local = s->sources().at(0).id;
  const std::string left = s->createCalendar("Orbelix kit A", local);
  const std::string users = s->createCalendar("Orbelix", local);
  const std::string renamed = s->createCalendar("Family", local);
  std::filesystem::create_directories(dir.file("state"));
  // The ledger names the user's "Family" too, as a ledger not the kit's could.
  writeFile(ledger, "{\"calendars\":[{\"id\":\"" + left + "\",\"purpose\":\"fixture A\"},{\"id\":\"" + renamed +
                        "\",\"purpose\":\"fixture B\"}]}\n");
  auto result = run();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_FALSE(s->calendarWithIdentifier(left).has_value()) << "the earlier run's calendar is removed";
  EXPECT_TRUE(s->calendarWithIdentifier(users).has_value()) << "the user's \"Orbelix\" is left alone";
  EXPECT_TRUE(s->calendarWithIdentifier(renamed).has_value()) << "a calendar without a title of the kit's is kept";
  EXPECT_EQ(verdict("calendar.configure-reuse"),
            "skipped: a calendar titled \"Orbelix\" was there before the run; the kit leaves the user's alone");
  EXPECT_NE(readFile(report + "/report.md").find("- present before the run (recorded by identifier, not named here): 3\n"
                                                 "- left by an earlier run and removed at the start: 1\n"),
            std::string::npos);
  EXPECT_NE(readFile(report + "/report.md").find("- not removed, as its title is not one the kit gives: " + renamed),
            std::string::npos);
  EXPECT_EQ(calendarsBesidesTheSeed(), (std::vector<std::string>{"Orbelix", "Family"}));
}

TEST_F(VerifyKit, AnInterruptEndsTheRunAndStillRemovesTheKitsCalendars) {
  // The helper interrupts the kit while it creates the first appointment.
  const std::string interrupts =
      "#!/bin/bash\n"
      "input=$(cat)\n"
      "case \"$input\" in *'\"action\":\"create\"'*) kill -INT \"$PPID\" ;; esac\n"
      "printf '%s' \"$input\" | exec '" + kRealBridge + "' \"$@\"\n";
  auto result = run({}, helpersWith(interrupts));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(verdict("run.interrupted"), "failed: interrupted; the kit's calendars removed");
  EXPECT_EQ(verdict("calendar.timings"), "skipped: not run: the run was interrupted");
  EXPECT_TRUE(calendarsBesidesTheSeed().empty());
  EXPECT_FALSE(std::filesystem::exists(ledger));
}

TEST_F(VerifyKit, TheDryRunListsTheCasesAndCalendarsAndMakesNothing) {
  auto result = run({"--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const auto& c : caseTable()) {
    const auto at = result.out.find("\n  " + c.name + " - ");
    ASSERT_NE(at, std::string::npos) << c.name;
    // A case the stand-ins cannot play is listed as skipped, with its reason.
    const std::string line = result.out.substr(at + 1, result.out.find('\n', at + 1) - at - 1);
    if (!c.notOnStandIns.empty()) {
      EXPECT_TRUE(line.ends_with("[skipped: " + c.notOnStandIns + "]")) << line;
    }
  }
  EXPECT_NE(result.out.find("  calendar.prompt-text - the prompt shows the host application's name and its usage "
                            "text [skipped: the stand-ins show no prompt]\n"),
            std::string::npos);
  for (const auto& p : plannedCalendars(true))
    EXPECT_NE(result.out.find("  create and remove: \"" + p.title + "\" (made by " + p.madeBy), std::string::npos)
        << p.title;
  EXPECT_FALSE(std::filesystem::exists(db)) << "the store was opened";
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_FALSE(std::filesystem::exists(ledger));
}

TEST_F(VerifyKit, RefusesABoundThatWouldEndEveryWaitAtOnce) {
  for (const char* bound : {"0", "-5", "10s", ""}) {
    auto result = run({"--request-timeout-ms", bound});
    EXPECT_EQ(result.exitCode, 2) << bound;
    EXPECT_EQ(result.err.rfind(std::string("verify-kit: --request-timeout-ms needs milliseconds from 1 to 86400000, not ") +
                                   bound + "\n",
                               0),
              0u)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(db));
  }
}

}  // namespace
}  // namespace orbelix::verify

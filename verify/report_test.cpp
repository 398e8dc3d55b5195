#include "report.h"

#include <gtest/gtest.h>

namespace orbelix::verify {
namespace {

ReportInput sample() {
  ReportInput in;
  in.backend = "eventkit";
  in.startedAt = "2027-01-01T10:00:00Z";
  in.facts = {"macOS 14.4.1", "23E224", "Mac14,2", "ANSI", {"1470x956 pt, scale 2, main"}, true};
  in.sourceTypes = {sourceTypeName(0, false), sourceTypeName(2, true), sourceTypeName(5, false)};
  in.results = {
      {"monitor.cycle", "monitor", "the cycle", "7 records", Verdict::kPassed, 1.5, {}, ""},
      {"calendar.create", "calendar", "read back", "title <a & \"b\">", Verdict::kFailed, 0.2, {}, ""},
      {"calendar.snapshot-declined", "calendar", "not busy", "EventKit cannot", Verdict::kSkipped, 0, {}, ""},
      {"calendar.prompt-text", "calendar", "the text", "Read the | dialog", Verdict::kManual, 0, {}, ""},
  };
  in.counts = {1, 1, 1, 1};
  in.timings = {{"create", {10, 30, 20}, {5, 10}}};
  in.cleanup.created = 5;
  in.cleanup.removed = 5;
  in.cleanup.checked = true;
  return in;
}

TEST(Report, TheSummaryLine) {
  EXPECT_EQ(summaryLine({3, 1, 2, 4}), "verify-macos: 3 passed, 1 failed, 2 skipped, 4 manual");
}

TEST(Report, JUnitCountsEveryVerdictAndEscapesTheText) {
  const std::string xml = junitReport(sample());
  EXPECT_NE(xml.find("<testsuite name=\"verify-macos.eventkit\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"2\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"title &lt;a &amp; &quot;b&quot;&gt;\">"), std::string::npos);
  EXPECT_NE(xml.find("<skipped message=\"EventKit cannot\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<skipped message=\"manual: Read the | dialog\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("<a &"), std::string::npos);
}

TEST(Report, MarkdownHasTheFactsTheSourceTypesTheTimesAndTheCleanUp) {
  auto in = sample();
  const std::string md = markdownReport(in);
  EXPECT_NE(md.find("\nverify-macos: 1 passed, 1 failed, 1 skipped, 1 manual\n"), std::string::npos);
  EXPECT_NE(md.find("| macOS version | macOS 14.4.1 |\n| build | 23E224 |\n| hardware model | Mac14,2 (Apple silicon) |\n"
                    "| keyboard type | ANSI |\n| displays | 1470x956 pt, scale 2, main |\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("- local\n- CalDAV (iCloud)\n- birthdays\n"), std::string::npos);
  EXPECT_NE(md.find("| calendar.prompt-text | manual | the text | Read the \\| dialog |\n"), std::string::npos);
  // Medians: 20 of 10, 20, 30; 7.5 of 5 and 10.
  EXPECT_NE(md.find("| create | 3 | 20.0 | 7.5 | 2.67 |\n"), std::string::npos);
  EXPECT_NE(md.find("- checked at the end: none is left"), std::string::npos);

  in.cleanup.left = {"KIT-1 (the kit's, still there after its removal)"};
  EXPECT_NE(markdownReport(in).find("- **left:** KIT-1 (the kit's, still there after its removal)\n"), std::string::npos);
  in.cleanup.checked = false;
  EXPECT_NE(markdownReport(in).find("- **not checked** whether any is left"), std::string::npos);
}

}  // namespace
}  // namespace orbelix::verify

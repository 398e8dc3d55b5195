#include "report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orbelix::verify {
namespace {

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': case '\t': out += static_cast<char>(c); break;
      // XML 1.0 has no other control characters, not even escaped.
      default: if (c < 0x20) out += "?"; else out += static_cast<char>(c);
    }
  }
  return out;
}

// A table cell: one line, no column breaks.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else if (c == '\n') out += "<br>";
    else if (c != '\r') out += c;
  }
  return out;
}

}  // namespace

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::kPassed: return "passed";
    case Verdict::kFailed: return "failed";
    case Verdict::kSkipped: return "skipped";
    case Verdict::kManual: return "manual";
  }
  return "failed";
}

std::string sourceTypeName(int type, bool icloud) {
  switch (type) {
    case 0: return "local";
    case 1: return "Exchange";
    case 2: return icloud ? "CalDAV (iCloud)" : "CalDAV (other account)";
    case 3: return "MobileMe";
    case 4: return "subscribed";
    case 5: return "birthdays";
  }
  return "type " + std::to_string(type);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string markdownReport(const ReportInput& in) {
  std::string md = "# Orbelix helpers: verification report\n\n";
  md += "Backend: **" + in.backend + "**. Started " + in.startedAt + ".\n\n";
  md += summaryLine(in.counts) + "\n\n";

  md += "## System\n\n";
  md += "| | |\n|---|---|\n";
  md += "| macOS version | " + cell(in.facts.osVersion) + " |\n";
  md += "| build | " + cell(in.facts.osBuild) + " |\n";
  md += "| hardware model | " + cell(in.facts.hardwareModel) + (in.facts.appleSilicon ? " (Apple silicon)" : "") + " |\n";
  md += "| keyboard type | " + cell(in.facts.keyboardType) + " |\n";
  std::string displays;
  for (const auto& d : in.facts.displays) displays += (displays.empty() ? "" : "<br>") + cell(d);
  md += "| displays | " + (displays.empty() ? std::string("none found") : displays) + " |\n\n";

  md += "## Calendar sources\n\nTypes only, in the store's order (no titles of the user's calendars):\n\n";
  if (in.sourceTypes.empty()) md += "- none read (no calendar access)\n";
  for (const auto& t : in.sourceTypes) md += "- " + t + "\n";
  md += "\n";

  md += "## Cases\n\n| case | verdict | expected | observed |\n|---|---|---|---|\n";
  for (const auto& r : in.results)
    md += "| " + r.name + " | " + verdictName(r.verdict) + " | " + cell(r.expected) + " | " + cell(r.observed) + " |\n";
  md += "\n";

  md += "## Wall times\n\nEach process from its start to its exit, in milliseconds.\n\n";
  md += "| action | requests | helper median | floor median | helper / floor |\n|---|---|---|---|---|\n";
  for (const auto& t : in.timings) {
    double h = median(t.helperMs), f = median(t.floorMs);
    md += "| " + t.action + " | " + std::to_string(t.helperMs.size()) + " | " + fixed(h, 1) + " | " +
          (t.floorMs.empty() ? std::string("not measured") : fixed(f, 1)) + " | " +
          (t.floorMs.empty() || f <= 0 ? std::string("-") : fixed(h / f, 2)) + " |\n";
  }
  md += "\nThe floor is verify-floor, a bare process of the kit's own that opens the calendar store and does the "
        "least work giving the same answer (the same range query, the same save).\n\n";
  md += "Every timed request, by case:\n\n| case | program | request | exit | wall ms |\n|---|---|---|---|---|\n";
  for (const auto& r : in.results)
    for (const auto& q : r.requests)
      md += "| " + r.name + " | " + q.program + " | " + cell(q.label) + " | " + std::to_string(q.exitCode) + " | " +
            fixed(q.wallMs, 1) + " |\n";
  md += "\n";

  md += "## Calendars the kit created\n\n";
  md += "- present before the run (recorded by identifier, not named here): " + std::to_string(in.cleanup.presentBefore) +
        "\n";
  md += "- left by an earlier run and removed at the start: " + std::to_string(in.cleanup.leftByEarlierRun) + "\n";
  md += "- created by this run (recorded by identifier): " + std::to_string(in.cleanup.created) + "\n";
  md += "- removed by identifier at the end: " + std::to_string(in.cleanup.removed) + "\n";
  if (!in.cleanup.checked)
    md += "- **not checked** whether any is left (the store could not be read)\n";
  else if (in.cleanup.left.empty())
    md += "- checked at the end: none is left, and no calendar that was not there before the run\n";
  else
    for (const auto& l : in.cleanup.left) md += "- **left:** " + l + "\n";
  for (const auto& n : in.cleanup.notes) md += "- " + n + "\n";
  md += "\nThe helpers' diagnostics (ORBELIX_DIAGNOSTICS=1) of each case are in diagnostics/<case>.txt.\n";
  return md;
}

std::string junitReport(const ReportInput& in) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  double total = 0;
  for (const auto& r : in.results) total += r.seconds;
  const std::string counts = "tests=\"" + std::to_string(in.results.size()) + "\" failures=\"" +
                             std::to_string(in.counts.failed) + "\" errors=\"0\" skipped=\"" +
                             std::to_string(in.counts.skipped + in.counts.manual) + "\" time=\"" + fixed(total, 3) + "\"";
  xml += "<testsuites name=\"verify-macos\" " + counts + ">\n";
  xml += "  <testsuite name=\"verify-macos." + xmlEscaped(in.backend) + "\" " + counts + " timestamp=\"" +
         xmlEscaped(in.startedAt) + "\">\n";
  for (const auto& r : in.results) {
    xml += "    <testcase classname=\"" + xmlEscaped(r.area) + "\" name=\"" + xmlEscaped(r.name) + "\" time=\"" +
           fixed(r.seconds, 3) + "\">\n";
    switch (r.verdict) {
      case Verdict::kFailed:
        xml += "      <failure message=\"" + xmlEscaped(r.observed) + "\">expected: " + xmlEscaped(r.expected) +
               "\nobserved: " + xmlEscaped(r.observed) + "</failure>\n";
        break;
      case Verdict::kSkipped: xml += "      <skipped message=\"" + xmlEscaped(r.observed) + "\"/>\n"; break;
      // JUnit has no verdict for a case a person must judge: skipped, said so.
      case Verdict::kManual: xml += "      <skipped message=\"manual: " + xmlEscaped(r.observed) + "\"/>\n"; break;
      case Verdict::kPassed: break;
    }
    xml += "      <system-out>expected: " + xmlEscaped(r.expected) + "\nobserved: " + xmlEscaped(r.observed) +
           "</system-out>\n";
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

void writeReport(const std::string& dir, const ReportInput& in) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(dir) / "diagnostics");
  auto put = [](const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  };
  put(fs::path(dir) / "report.md", markdownReport(in));
  put(fs::path(dir) / "report.xml", junitReport(in));
  for (const auto& r : in.results)
    if (!r.diagnostics.empty()) put(fs::path(dir) / "diagnostics" / (r.name + ".txt"), r.diagnostics);
}

}  // namespace orbelix::verify

// verify-kit: runs the verification kit's case table from a terminal (on
// Linux against the stand-ins) and ends with the summary line alone on
// standard output; progress goes to standard error. A dry run writes its
// listing of cases and calendars to standard output instead. Exit status 0 only when
// no case failed; 2 when the kit could not run at all.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar_fixture.h"
#include "console_progress.h"
#include "runner.h"
#include "system_info.h"

// Where the build put the helpers and the floor (set by CMake; a build
// without them, such as the Apple-target check, looks beside the kit).
#ifndef ORBELIX_BIN_DIR
#define ORBELIX_BIN_DIR "."
#endif
#ifndef ORBELIX_FLOOR_PATH
#define ORBELIX_FLOOR_PATH "./verify-floor"
#endif

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested.store(true); }

const char* kUsage =
    "usage: verify-kit [--dry-run] [--allow-icloud] [--helpers DIR] [--floor PATH] [--report DIR]\n"
    "                  [--ledger PATH] [--request-timeout-ms N] [--prompt-timeout-ms N]\n"
    "                  [--visibility-timeout-ms N] [--monitor-timeout-ms N]\n";

std::string defaultLedger() {
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : ".";
#ifdef __APPLE__
  return base + "/Library/Application Support/Orbelix Verify/ledger.json";
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  return (state && *state ? std::string(state) : base + "/.local/state") + "/orbelix-verify/ledger.json";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbelix::verify;
  RunOptions options;
  std::string helpers = ORBELIX_BIN_DIR;
  options.floor = ORBELIX_FLOOR_PATH;
  options.reportDir = "verify-report";
  options.ledgerPath = defaultLedger();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "verify-kit: %s needs a value\n%s", arg.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    // A bound of 0 would end every wait at once: only whole positive numbers.
    auto number = [&]() {
      const std::string text = value();
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || n < 1 || n > 86'400'000) {
        std::fprintf(stderr, "verify-kit: %s needs milliseconds from 1 to 86400000, not %s\n%s", arg.c_str(),
                     text.c_str(), kUsage);
        std::exit(2);
      }
      return static_cast<int>(n);
    };
    if (arg == "--dry-run") options.dryRun = true;
    else if (arg == "--allow-icloud") options.allowICloud = true;
    else if (arg == "--helpers") helpers = value();
    else if (arg == "--floor") options.floor = value();
    else if (arg == "--report") options.reportDir = value();
    else if (arg == "--ledger") options.ledgerPath = value();
    else if (arg == "--request-timeout-ms") options.requestTimeoutMs = number();
    else if (arg == "--prompt-timeout-ms") options.promptTimeoutMs = number();
    else if (arg == "--visibility-timeout-ms") options.visibilityTimeoutMs = number();
    else if (arg == "--monitor-timeout-ms") options.monitorTimeoutMs = number();
    else {
      std::fprintf(stderr, "verify-kit: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  options.monitorAgent = helpers + "/monitor-agent";
  options.inputAgent = helpers + "/input-agent";
  options.calendarBridge = helpers + "/calendar-bridge";
  options.interrupted = &stopRequested;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  auto fixture = CalendarFixture::Create();
  auto system = SystemInfo::Create();
  // A dry run's listing is its output; a run's progress goes beside it.
  ConsoleProgress progress(options.dryRun ? stdout : stderr);
  try {
    RunCounts counts = runKit(options, *fixture, *system, progress);
    if (options.dryRun) return 0;
    std::printf("%s\n", summaryLine(counts).c_str());
    return counts.failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "verify-kit: %s\n", e.what());
    return 2;
  }
}

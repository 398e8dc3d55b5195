// The host application's command line: what `open --args` (or a person's
// double click, with none) gives it, read into the kit's run options.
//   OrbelixVerify [--report DIR] [--ledger FILE] [--helpers DIR]
//                 [--allow-icloud] [--dry-run]
// Without --report, ORBELIX_VERIFY_REPORT; without either, a folder in the
// user's Library/Logs. Without --ledger, ORBELIX_VERIFY_LEDGER; without
// either, the one verify-kit uses on a Mac, in the user's Library/
// Application Support, which outlives the build folder and a crash (so
// either program removes what the other left). Without --helpers, the bundle's
// Contents/Helpers. Every path is absolute: an application started by
// `open` has "/" as its working folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner.h"

namespace orbelix::verify {

struct HostOptions {
  std::string reportDir;
  std::string ledgerPath;
  std::string helpersDir;
  bool allowICloud = false;
  bool dryRun = false;
};

struct HostArguments {
  std::optional<HostOptions> options;
  std::string error;  // when options is empty: what was wrong, for standard error
};

// `env` reads one environment variable (nullptr when unset); `bundlePath`
// is the application bundle's folder.
HostArguments parseHostArguments(const std::vector<std::string>& args,
                                 const std::function<const char*(const char*)>& env, const std::string& bundlePath);

// The run options for these: the helpers and the floor by name in the
// helpers' folder, the report and ledger as given.
RunOptions runOptionsFor(const HostOptions& host, const std::atomic<bool>* interrupted);

}  // namespace orbelix::verify

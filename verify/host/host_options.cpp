#include "host_options.h"

namespace orbelix::verify {
namespace {

constexpr const char* kIdentifier = "com.orbelix.verify-host";

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string fromEnv(const std::function<const char*(const char*)>& env, const char* name) {
  const char* value = env(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

HostArguments parseHostArguments(const std::vector<std::string>& args,
                                 const std::function<const char*(const char*)>& env, const std::string& bundlePath) {
  HostOptions o;
  auto refuse = [](const std::string& why) { return HostArguments{std::nullopt, why}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* into = a == "--report" ? &o.reportDir : a == "--ledger" ? &o.ledgerPath
                      : a == "--helpers" ? &o.helpersDir : nullptr;
    if (into != nullptr) {
      if (i + 1 >= args.size()) return refuse(a + " needs a value");
      *into = args[++i];
    } else if (a == "--allow-icloud") {
      o.allowICloud = true;
    } else if (a == "--dry-run") {
      o.dryRun = true;
    } else if (a.rfind("-psn_", 0) == 0) {
      // The process serial number that older Finders and `open` pass.
    } else {
      return refuse("unknown argument: " + a);
    }
  }
  const std::string home = fromEnv(env, "HOME");
  if (o.reportDir.empty()) o.reportDir = fromEnv(env, "ORBELIX_VERIFY_REPORT");
  if (o.reportDir.empty() && absolute(home)) o.reportDir = home + "/Library/Logs/" + kIdentifier + "/report";
  if (o.ledgerPath.empty()) o.ledgerPath = fromEnv(env, "ORBELIX_VERIFY_LEDGER");
  if (o.ledgerPath.empty() && absolute(home))
    o.ledgerPath = home + "/Library/Application Support/Orbelix Verify/ledger.json";  // verify-kit's too
  if (o.helpersDir.empty() && !bundlePath.empty()) o.helpersDir = bundlePath + "/Contents/Helpers";
  if (o.ledgerPath.empty()) return refuse("no ledger file: give --ledger FILE (HOME is not set)");
  if (o.reportDir.empty()) return refuse("no report folder: give --report DIR (HOME is not set)");
  if (o.helpersDir.empty()) return refuse("no helpers folder: give --helpers DIR");
  for (const std::string* path : {&o.reportDir, &o.ledgerPath, &o.helpersDir})
    if (!absolute(*path)) return refuse("not an absolute path: " + *path);
  return HostArguments{o, ""};
}

RunOptions runOptionsFor(const HostOptions& host, const std::atomic<bool>* interrupted) {
  RunOptions r;
  r.monitorAgent = host.helpersDir + "/monitor-agent";
  r.inputAgent = host.helpersDir + "/input-agent";
  r.calendarBridge = host.helpersDir + "/calendar-bridge";
  r.floor = host.helpersDir + "/verify-floor";
  r.reportDir = host.reportDir;
  r.ledgerPath = host.ledgerPath;
  r.dryRun = host.dryRun;
  r.allowICloud = host.allowICloud;
  r.interrupted = interrupted;
  return r;
}

}  // namespace orbelix::verify

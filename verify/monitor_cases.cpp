// The monitor cases: what the helpers' executables carry, and
// monitor-agent's session against the kit's clock, its stop bounds and its
// standard input and output of each kind a parent may give it.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "case_tools.h"
#include "cases.h"
#include "child_process.h"
#include "linkage.h"
#include "pseudo_terminal.h"

namespace orbelix::verify {
namespace {

using nlohmann::json;

// The agents' session token: 43 to 128 letters, digits, "-" and "_".
const std::string kCapability = "orbelix-verify-kit-capability-0123456789abcdef";

struct AgentSession {
  std::unique_ptr<testing::ChildProcess> child;
  long long startNs = 0;
};

AgentSession startMonitor(Session& s, int pollMs, testing::ChildOptions options = {}) {
  options.setEnv["ORBELIX_MONITOR_POLL_MS"] = std::to_string(pollMs);
  options.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  AgentSession a;
  a.startNs = nowNs();
  a.child = std::make_unique<testing::ChildProcess>(s.options.monitorAgent, options);
  return a;
}

std::string readLineOrFail(Session& s, testing::ChildProcess& child, const std::string& what) {
  auto line = child.readLine(std::chrono::milliseconds(s.options.monitorTimeoutMs));
  if (!line) throw CaseFailure("waited " + std::to_string(s.options.monitorTimeoutMs) + " ms for " + what + ", in vain");
  return *line;
}

// A status record's line, its time stamp aside.
bool isStatus(const std::string& line, const std::string& status) {
  auto doc = json::parse(line, nullptr, false);
  return doc.is_object() && doc.value("type", "") == "agent.status" && doc.value("status", "") == status;
}

// The line of a record split at its time stamp: what precedes "ts", the
// time stamp, and what follows it.
struct Stamped {
  std::string before, after;
  long long ts = -1;
};
Stamped splitStamp(const std::string& line) {
  Stamped s;
  auto at = line.find(",\"ts\":");
  if (at == std::string::npos) return s;
  size_t digits = at + 6, end = digits;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == digits) return s;
  s.before = line.substr(0, at);
  s.ts = std::stoll(line.substr(digits, end - digits));
  s.after = line.substr(end);
  return s;
}

// The demonstration cycle's first seven records, time stamps aside.
const std::vector<std::pair<std::string, std::string>> kCycle = {
    {R"({"type":"process.start")", R"(,"pid":4001,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})" "\n"},
    {R"({"type":"net.connection")", R"(,"pid":4002,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})" "\n"},
    {R"({"type":"usb.mount")", R"(,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"})" "\n"},
    {R"({"type":"usb.file_copy")", R"(,"drive":"E:","path":"E:\\clients-export.xlsx","size":24576,"screenshotB64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA"})" "\n"},
    {R"({"type":"print.job")", R"(,"document":"contract.pdf","printer":"Microsoft Print to PDF"})" "\n"},
    {R"({"type":"process.stop")", R"(,"pid":4001,"name":"demo-app"})" "\n"},
    {R"({"type":"process.start")", R"(,"pid":4007,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})" "\n"},
};

// The bound on the time from a stop request to the STOPPED record: the
// agent looks at its stop flag every 100 ms; the rest is scheduling slack.
constexpr double kStopBoundMs = 250;
// CPU time an agent may use while it waits on its input for two seconds;
// a busy wait would use most of them.
constexpr double kIdleCpuBoundMs = 150;
constexpr int kIdleWaitMs = 2000;

double childrenCpuMs() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
         usage.ru_stime.tv_usec / 1000.0;
}

void expectReadyThen(Session& s, testing::ChildProcess& child) {
  std::string ready = readLineOrFail(s, child, "READY");
  check(ready == std::string(R"({"type":"agent.status","ts":)") + std::to_string(splitStamp(ready).ts) +
                     R"(,"status":"READY","detail":"macos"})" "\n",
        "the first line is not READY: " + shown(ready));
}

// Waits for the STOPPED record after a stop request made at `requestNs`;
// returns the time it took.
double stoppedWithin(Session& s, testing::ChildProcess& child, long long requestNs) {
  for (;;) {
    std::string line = readLineOrFail(s, child, "STOPPED");
    if (isStatus(line, "STOPPED")) break;
  }
  double ms = elapsedMsSince(requestNs);
  auto result = child.wait(std::chrono::milliseconds(s.options.monitorTimeoutMs));
  check(!result.timedOut && result.exitCode == 0,
        "after STOPPED the agent exited " + std::to_string(result.exitCode) + " (signal " +
            std::to_string(result.signal) + ")");
  s.addDiagnostics("monitor-agent stderr:\n" + result.err + "\n");
  return ms;
}

std::string monitorLinkage(Session& s) {
  struct Program {
    std::string path;
    std::vector<std::string> frameworks;
  };
  const std::vector<Program> programs = {{s.options.monitorAgent, {}},
                                         {s.options.inputAgent, {"ApplicationServices", "CoreFoundation", "CoreGraphics"}},
                                         {s.options.calendarBridge, {"EventKit", "Foundation"}}};
  std::string observed;
  for (const auto& p : programs) {
    auto version = versionRun(p.path);
    if (version.out.find("sanitizers") != std::string::npos)
      throw CaseSkip("an instrumented build links the sanitizer runtimes");
    auto libraries = testing::linkedLibraries(p.path);
    check(!libraries.empty(), programName(p.path) + ": its libraries could not be read");
    std::string names;
    for (const auto& library : libraries) {
      bool allowed = testing::isSystemLibrary(library) ||
                     std::find(p.frameworks.begin(), p.frameworks.end(), testing::frameworkName(library)) !=
                         p.frameworks.end();
      check(allowed, programName(p.path) + " needs " + library + ", which is not the system's");
      names += (names.empty() ? "" : ", ") + library;
    }
    observed += programName(p.path) + ": " + names + "; ";
  }
  return observed;
}

// The property list as the executable carries it: on both systems the
// linker (or our ELF section) keeps the generated file byte for byte, so it
// is found in the file itself without a tool to extract it.
std::string embeddedPlist(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string all = bytes.str();
  auto start = all.find("<?xml version=\"1.0\"");
  auto end = start == std::string::npos ? start : all.find("</plist>", start);
  return end == std::string::npos ? "" : all.substr(start, end + 8 - start);
}

std::string plistString(const std::string& plist, const std::string& key) {
  auto at = plist.find("<key>" + key + "</key>");
  if (at == std::string::npos) return "";
  auto open = plist.find("<string>", at);
  auto close = open == std::string::npos ? open : plist.find("</string>", open);
  return close == std::string::npos ? "" : plist.substr(open + 8, close - open - 8);
}

std::string projectVersion(const std::string& program) {
  auto result = versionRun(program);
  auto first = result.out.substr(0, result.out.find('\n'));
  auto space = first.rfind(' ');
  return space == std::string::npos ? "" : first.substr(space + 1);
}

std::string monitorInfoPlists(Session& s) {
  std::string observed;
  for (const auto& path : {s.options.monitorAgent, s.options.inputAgent, s.options.calendarBridge}) {
    const std::string name = programName(path);
    const std::string plist = embeddedPlist(path);
    check(!plist.empty(), name + " carries no information property list");
    check(plistString(plist, "CFBundleName") == name, name + ": CFBundleName is " + plistString(plist, "CFBundleName"));
    check(plistString(plist, "CFBundleIdentifier") == "com.orbelix." + name,
          name + ": CFBundleIdentifier is " + plistString(plist, "CFBundleIdentifier"));
    const std::string version = projectVersion(path);
    check(!version.empty() && plistString(plist, "CFBundleShortVersionString") == version &&
              plistString(plist, "CFBundleVersion") == version,
          name + ": the list's version is not --version's " + version);
    observed += name + " " + version + "; ";
  }
  const std::string plist = embeddedPlist(s.options.calendarBridge);
  check(plistString(plist, "NSCalendarsFullAccessUsageDescription") ==
            "Orbelix проверяет занятость выбранных календарей и создаёт интервью в отдельном календаре. Названия "
            "личных встреч не передаются на сервер.",
        "calendar-bridge: NSCalendarsFullAccessUsageDescription is not the system's text");
  check(plistString(plist, "NSCalendarsUsageDescription") ==
            "Orbelix проверяет занятость и создаёт интервью в отдельном календаре.",
        "calendar-bridge: NSCalendarsUsageDescription is not the system's text");
  return observed + "calendar-bridge carries both calendar usage texts";
}

// The lowest macOS each program says it runs on (LC_BUILD_VERSION's minos).
std::string monitorMinimumVersion(Session& s) {
  std::string observed;
  for (const auto& [path, minimum] : std::vector<std::pair<std::string, std::string>>{
           {s.options.monitorAgent, "11.0"}, {s.options.inputAgent, "11.0"}, {s.options.calendarBridge, "13.0"}}) {
    auto commands = testing::commandOutput("otool -l '" + path + "'");
    check(commands.has_value(), programName(path) + ": otool -l could not read it");
    auto at = commands->find("cmd LC_BUILD_VERSION");
    auto minos = at == std::string::npos ? at : commands->find("minos ", at);
    check(minos != std::string::npos, programName(path) + " records no LC_BUILD_VERSION minimum");
    const std::string found = commands->substr(minos + 6, commands->find('\n', minos) - minos - 6);
    check(found == minimum, programName(path) + " records macOS " + found + ", not " + minimum);
    observed += programName(path) + " " + found + "; ";
  }
  return observed;
}

std::string monitorVersion(Session& s) {
  std::string observed;
  for (const auto& path : {s.options.monitorAgent, s.options.inputAgent, s.options.calendarBridge}) {
    const std::string name = programName(path);
    auto result = versionRun(path);
    std::vector<std::string> lines;
    std::stringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    check(result.exitCode == 0 && lines.size() >= 3, name + " --version: " + shown(result.out));
    check(lines[0].rfind(name + " ", 0) == 0, name + " --version: its first line is " + lines[0]);
    check(lines[1].rfind("revision: ", 0) == 0, name + " --version: its second line is " + lines[1]);
    if (s.onStandIns())
      check(lines[2].rfind("build: stand-ins", 0) == 0, name + ": " + lines[2] + " (a stand-in build says so)");
    else
      check(lines[2] == "build: release", name + ": " + lines[2]);
    observed += name + ": " + lines[2] + "; ";
  }
  return observed;
}

std::string monitorCycle(Session& s) {
  auto agent = startMonitor(s, 250);
  auto& child = *agent.child;
  child.write("HELLO\t" + kCapability + "\n");
  std::string ready = readLineOrFail(s, child, "READY");
  long long drift = 0;
  auto stampedNow = [&](const std::string& line) {
    auto stamp = splitStamp(line);
    long long d = stamp.ts - wallNowMs();
    check(stamp.ts >= 0 && d <= 1000 && d >= -1000,
          "time stamp " + std::to_string(stamp.ts) + " is " + std::to_string(d) + " ms from the kit's clock");
    drift = std::max(drift, d < 0 ? -d : d);
    return stamp;
  };
  auto readyStamp = stampedNow(ready);
  check(readyStamp.before == R"({"type":"agent.status")" && readyStamp.after == R"(,"status":"READY","detail":"macos"})" "\n",
        "the first line is not READY: " + shown(ready));
  for (size_t i = 0; i < kCycle.size(); ++i) {
    std::string line = readLineOrFail(s, child, "demo record " + std::to_string(i + 1));
    auto stamp = stampedNow(line);
    check(stamp.before == kCycle[i].first && stamp.after == kCycle[i].second,
          "record " + std::to_string(i + 1) + " is " + shown(line) + ", not " + kCycle[i].first + ",\"ts\":…" +
              shown(kCycle[i].second));
  }
  const long long stop = nowNs();
  child.write("STOP\n");
  double ms = stoppedWithin(s, child, stop);
  s.recordRequest("monitor-agent", "cycle of 7 records at 250 ms", elapsedMsSince(agent.startNs), 0);
  return "READY, 7 records of the cycle in order, STOPPED after " + fixed1(ms) + " ms; time stamps at most " +
         std::to_string(drift) + " ms from the kit's clock";
}

std::string monitorStop(Session& s, bool closeInput) {
  auto agent = startMonitor(s, 60000);
  auto& child = *agent.child;
  child.write("HELLO\t" + kCapability + "\n");
  expectReadyThen(s, child);
  readLineOrFail(s, child, "the first demo record");
  // Into the interval's wait before the stop request.
  struct timespec pause {0, 300'000'000};
  nanosleep(&pause, nullptr);
  const long long stop = nowNs();
  if (closeInput) child.closeStdin();
  else child.write("STOP\n");
  double ms = stoppedWithin(s, child, stop);
  s.recordRequest("monitor-agent", closeInput ? "end of input to STOPPED" : "STOP to STOPPED", ms, 0);
  check(ms <= kStopBoundMs, "STOPPED came " + fixed1(ms) + " ms after the request, over the bound of " +
                                fixed1(kStopBoundMs) + " ms");
  return "STOPPED " + fixed1(ms) + " ms after " + (closeInput ? "the end of input" : "STOP") +
         " with a 60 s interval (bound " + fixed1(kStopBoundMs) + " ms), exit 0";
}

// The agent waits on this standard input for two seconds; the CPU time
// it used in its whole life is measured when it has been reaped.
std::string monitorIdleInput(Session& s, bool terminal) {
  int fds[2];
  std::string kind = terminal ? "a pseudo-terminal" : "a non-blocking pipe";
  if (terminal) {
    check(testing::openPseudoTerminal(fds), "no pseudo-terminal could be opened");
  } else {
    check(testing::closeOnExecPipe(fds), "no pipe could be made");
    check(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK) == 0, "the pipe could not be made non-blocking");
  }
  testing::ChildOptions options;
  options.stdinFd = fds[0];
  const double cpuBefore = childrenCpuMs();
  auto agent = startMonitor(s, 60000, options);
  ::close(fds[0]);
  auto& child = *agent.child;
  const std::string hello = "HELLO\t" + kCapability + "\n";
  bool wrote = ::write(fds[1], hello.data(), hello.size()) == static_cast<ssize_t>(hello.size());
  std::string observed;
  try {
    check(wrote, "the handshake could not be written to " + kind);
    expectReadyThen(s, child);
    struct timespec idle {kIdleWaitMs / 1000, 0};
    nanosleep(&idle, nullptr);
    const long long stop = nowNs();
    check(::write(fds[1], "STOP\n", 5) == 5, "STOP could not be written to " + kind);
    double ms = stoppedWithin(s, child, stop);
    const double cpu = childrenCpuMs() - cpuBefore;
    s.recordRequest("monitor-agent", "idle on " + kind, elapsedMsSince(agent.startNs), 0);
    check(cpu <= kIdleCpuBoundMs, "the agent used " + fixed1(cpu) + " ms of CPU time waiting " +
                                      std::to_string(kIdleWaitMs) + " ms on " + kind + ": a busy wait");
    observed = std::to_string(kIdleWaitMs) + " ms waiting on " + kind + ": " + fixed1(cpu) +
               " ms of CPU time in the agent's whole life (bound " + fixed1(kIdleCpuBoundMs) + "); STOPPED after " +
               fixed1(ms) + " ms";
  } catch (...) {
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  return observed;
}

std::string monitorClosedStdout(Session& s) {
  auto agent = startMonitor(s, 250);
  auto& child = *agent.child;
  child.write("HELLO\t" + kCapability + "\n");
  expectReadyThen(s, child);
  child.closeStdout();
  // Four or more records go into the closed pipe meanwhile.
  struct timespec pause {1, 100'000'000};
  nanosleep(&pause, nullptr);
  const long long stop = nowNs();
  child.write("STOP\n");
  auto result = child.wait(std::chrono::milliseconds(s.options.monitorTimeoutMs));
  double ms = elapsedMsSince(stop);
  s.addDiagnostics("monitor-agent stderr:\n" + result.err + "\n");
  check(!result.timedOut, "the agent did not end within " + std::to_string(s.options.monitorTimeoutMs) +
                              " ms of STOP with its output closed");
  check(result.signal == 0 && result.exitCode == 0,
        "with its output closed the agent ended by signal " + std::to_string(result.signal) + ", exit " +
            std::to_string(result.exitCode));
  return "writes into a closed output were ignored; exit 0 " + fixed1(ms) + " ms after STOP, no signal";
}


}  // namespace

std::vector<Case> monitorCases() {
  using namespace std::placeholders;
  return {
      {"monitor.linkage", "monitor",
       "each helper links only the system's libraries (monitor-agent the C library alone; input-agent "
       "ApplicationServices, CoreFoundation, CoreGraphics; calendar-bridge EventKit, Foundation)",
       "", "", "", "", monitorLinkage},
      {"monitor.info-plist", "monitor",
       "each helper carries its information property list: name, identifier, --version's version; calendar-bridge "
       "both calendar usage texts",
       "", "", "", "", monitorInfoPlists},
      {"monitor.minimum-version", "monitor",
       "the executables record the lowest macOS they run on: 11.0 for the agents, 13.0 for calendar-bridge", "",
       "an ELF executable records no macOS minimum", "", "", monitorMinimumVersion},
      {"monitor.version", "monitor", "--version: name and version, revision, \"build: release\"",
       "--version: name and version, revision, \"build: stand-ins…\" (a stand-in build says so; release only on a Mac)",
       "", "", "", monitorVersion},
      {"monitor.cycle", "monitor",
       "HELLO, READY, the demonstration cycle in order at a 250 ms interval, STOPPED on STOP; every time stamp within "
       "1 s of the kit's clock",
       "", "", "", "", monitorCycle},
      {"monitor.stop", "monitor", "STOP during a 60 s interval: STOPPED within 250 ms, exit 0", "", "", "", "",
       std::bind(monitorStop, _1, false)},
      {"monitor.end-of-input", "monitor", "end of input during a 60 s interval: STOPPED within 250 ms, exit 0", "", "",
       "", "", std::bind(monitorStop, _1, true)},
      {"monitor.terminal-stdin", "monitor",
       "a pseudo-terminal as standard input: no busy wait (CPU time over 2 s of waiting within 150 ms); STOP through it",
       "", "", "", "", std::bind(monitorIdleInput, _1, true)},
      {"monitor.nonblocking-stdin", "monitor",
       "a non-blocking pipe as standard input: no busy wait (CPU time over 2 s of waiting within 150 ms); STOP through it",
       "", "", "", "", std::bind(monitorIdleInput, _1, false)},
      {"monitor.closed-stdout", "monitor",
       "standard output closed by the parent: the agent goes on, stops on STOP and exits 0 (SIGPIPE ignored)", "", "",
       "", "", monitorClosedStdout},
  };
}

}  // namespace orbelix::verify

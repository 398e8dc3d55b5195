#include "cases.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "child_process.h"
#include "input_cases.h"
#include "linkage.h"
#include "pseudo_terminal.h"

namespace orbelix::verify {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr Millis kHourMs = 3'600'000;
constexpr Millis kDayMs = 24 * kHourMs;
const std::string kLinkPrefix = "orbelix-calendar://command/";
// The agents' session token: 43 to 128 letters, digits, "-" and "_".
const std::string kCapability = "orbelix-verify-kit-capability-0123456789abcdef";

// ---------------------------------------------------------------- small tools

void check(bool holds, const std::string& otherwise) {
  if (!holds) throw CaseFailure(otherwise);
}

std::string iso(Millis ms) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm t {};
  gmtime_r(&seconds, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

Millis wallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string newCommandId() {
  static std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = "0123456789abcdef"[digit(random)];
    else if (c == 'y') c = "89ab"[digit(random) % 4];
  }
  return id;
}

std::string shown(const std::string& bytes, size_t limit = 300) {
  std::string out;
  for (unsigned char c : bytes.substr(0, limit)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20) out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  return bytes.size() > limit ? out + "..." : out;
}

std::string fixed1(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

testing::ChildResult versionRun(const std::string& program) {
  testing::ChildOptions options;
  options.args = {"--version"};
  return testing::runProgram(program, "", options);
}

NewFixtureEvent event(FixtureKind kind, const std::string& calendarId, const std::string& title, Millis start,
                       Millis end, int repeatDays = 0, int repeatCount = 0) {
  NewFixtureEvent planned;
  planned.kind = kind;
  planned.calendarId = calendarId;
  planned.title = title;
  planned.start = start;
  planned.end = end;
  planned.repeatDays = repeatDays;
  planned.repeatCount = repeatCount;
  return planned;
}

// Whether the store kept `sent` as it was, or composed its decomposed
// letters (é as e and U+0301), which is canonically the same text: the
// helpers compare texts by canonical equivalence, so only the report says so.
bool keptOrComposed(const std::string& stored, const std::string& sent, std::string& note) {
  if (stored == sent) return true;
  std::string composed = sent;
  for (size_t at; (at = composed.find("e\xCC\x81")) != std::string::npos;) composed.replace(at, 3, "\xC3\xA9");
  if (stored != composed) return false;
  note = " (the store composed the decomposed letter: canonically the same text)";
  return true;
}

std::string programName(const std::string& path) { return fs::path(path).filename().string(); }

// The reply's JSON, which must be an envelope: fails the case otherwise.
json envelope(const HelperRun& run, const std::string& what) {
  auto doc = json::parse(run.out, nullptr, false);
  check(doc.is_object() && doc.contains("ok") && doc["ok"].is_boolean(),
        what + ": not a reply envelope: " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + ")");
  return doc;
}

json okData(const HelperRun& run, const std::string& what) {
  auto doc = envelope(run, what);
  check(doc["ok"].get<bool>() && doc.contains("data") && doc["data"].is_object() && run.exitCode == 0,
        what + " failed: " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + ")");
  return doc["data"];
}

void expectBytes(const HelperRun& run, const std::string& wanted, const std::string& what) {
  check(run.out == wanted && run.exitCode == (wanted.find("\"ok\":true") != std::string::npos ? 0 : 1),
        what + ": replied " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + "), not " + wanted);
}

void expectFailure(const HelperRun& run, const std::string& message, const std::string& what) {
  auto doc = envelope(run, what);
  check(!doc["ok"].get<bool>() && doc.value("error", "") == message && doc.size() == 2 && run.exitCode == 1,
        what + ": replied " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + "), not the failure \"" +
            message + "\"");
}

std::string createRequest(const std::string& id, const std::string& fingerprint, Millis start, Millis end,
                          const std::string& title) {
  return json{{"action", "create"}, {"id", id}, {"fingerprint", fingerprint}, {"start", iso(start)},
              {"end", iso(end)}, {"title", title}}
      .dump();
}

std::string requireCalendar(Session& s, const std::string& key) {
  auto it = s.calendars.find(key);
  if (it == s.calendars.end()) throw CaseFailure("needs the kit's calendar " + key + ", which calendar.fixtures did not make");
  return it->second;
}

void requireWork(Session& s) {
  if (s.workCalendarId.empty()) throw CaseFailure("needs the work calendar of calendar.configure, which did not pass");
}

std::vector<std::string> kitCalendars(Session& s) {
  std::vector<std::string> ids;
  for (const auto& [key, id] : s.calendars) ids.push_back(id);
  if (!s.workCalendarId.empty()) ids.push_back(s.workCalendarId);
  return ids;
}

// Makes an appointment through "create" and waits until the kit sees it.
Appointment makeAppointment(Session& s, const std::string& label, Millis start, Millis end, const std::string& title) {
  requireWork(s);
  Appointment a;
  a.commandId = newCommandId();
  a.title = title;
  a.start = start;
  a.end = end;
  a.request = createRequest(a.commandId, "kit-" + a.commandId, start, end, title);
  auto run = s.bridge(label, a.request);
  a.reply = run.out;
  auto data = okData(run, label);
  check(data.size() == 1 && data.contains("eventId") && data["eventId"].is_string(), label + ": data " + data.dump());
  a.eventId = data["eventId"].get<std::string>();
  return a;
}

// ---------------------------------------------------------------- monitor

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

// ---------------------------------------------------------------- calendar

std::string statusReply(bool authorized, bool configured) {
  return std::string("{\"data\":{\"authorized\":") + (authorized ? "true" : "false") + ",\"configured\":" +
         (configured ? "true" : "false") + "},\"ok\":true}";
}

std::string calendarStatusNoPrompt(Session& s) {
  const int before = s.fixture.authorizationStatus();
  auto dir = s.temporaryDirectory() + "/binding";
  auto run = s.bridge("status", R"({"action":"status"})", dir);
  expectBytes(run, statusReply(before == 3, false), "status");
  const int after = s.fixture.authorizationStatus();
  check(after == before, "the authorization status went from " + std::to_string(before) + " to " +
                             std::to_string(after) + ": status asked for something");
  s.floor("status", {"status"});
  return run.out + "; the authorization status stayed " + std::to_string(before);
}

std::string calendarAuthorize(Session& s) {
  const int before = s.fixture.authorizationStatus();
  if (before == 1 || before == 2)
    throw CaseFailure("calendar access was " + std::string(before == 1 ? "restricted" : "denied") +
                      " before the run: allow it in System Settings > Privacy & Security > Calendars, then run again");
  const bool person = before != 3 && !s.onStandIns();
  if (person)
    s.progress.personMustNow("macOS asks for access to your calendars for the verification kit: choose "
                             "\"Allow Full Access\" (macOS 14 and later) or \"OK\" (macOS 13)",
                             s.options.promptTimeoutMs / 1000);
  HelperRun run;
  try {
    run = s.bridge("authorize", R"({"action":"authorize"})", "", s.options.promptTimeoutMs);
  } catch (...) {
    if (person) s.progress.personNoLongerNeeded();
    throw;
  }
  if (person) s.progress.personNoLongerNeeded();
  expectBytes(run, R"({"data":{"authorized":true},"ok":true})", "authorize");
  const int after = s.fixture.authorizationStatus();
  check(after == 3, "after the grant the store's status is " + std::to_string(after) + ", not 3 (full access)");
  return std::string(before == 3 ? "a grant already there; " : "granted now; ") + run.out + " after " +
         fixed1(run.wallMs) + " ms; the store's status is 3";
}

std::string calendarStatusAfterGrant(Session& s) {
  auto dir = s.temporaryDirectory() + "/binding";
  auto run = s.bridge("status (a new process)", R"({"action":"status"})", dir);
  expectBytes(run, statusReply(true, false), "status");
  return run.out;
}

std::string calendarFixtures(Session& s) {
  s.prepareStore();
  // The local source; with --allow-icloud the iCloud one where there is one.
  for (const auto& source : s.fixture.sources()) {
    if (source.icloud && s.options.allowICloud) {
      s.sourceId = source.id;
      s.sourceIsICloud = true;
      break;
    }
    if (source.type == kFixtureLocal && s.sourceId.empty()) s.sourceId = source.id;
  }
  if (s.sourceId.empty())
    throw CaseFailure(s.options.allowICloud ? "the store has neither a local nor an iCloud source"
                                            : "the store has no local source (the kit uses iCloud only with --allow-icloud)");
  for (const auto& [key, purpose] : std::vector<std::pair<std::string, std::string>>{
           {"A", "fixture A (selected; the snapshot's events)"},
           {"B", "fixture B (selected; where an appointment is moved)"},
           {"floor", "the floor's calendar"}}) {
    const std::string title = "Orbelix kit " + key;
    s.calendars[key] = s.createKitCalendar(title, purpose);
    auto seen = s.fixture.calendarWithIdentifier(s.calendars[key]);
    check(seen && seen->title == title && seen->sourceId == s.sourceId && seen->writable,
          "the store does not show the new calendar " + title + " writable in the chosen source");
  }
  return "3 calendars made in the " + std::string(s.sourceIsICloud ? "iCloud" : "local") +
         " source and read back writable; " + std::to_string(s.leftByEarlierRun()) +
         " left by an earlier run removed first";
}

std::string calendarList(Session& s) {
  requireCalendar(s, "A");
  auto run = s.bridge("list", R"({"action":"list"})");
  auto data = okData(run, "list");
  check(data.size() == 1 && data.contains("calendars") && data["calendars"].is_array(), "list: data " + shown(data.dump()));
  std::map<std::string, FixtureSource> sources;
  for (const auto& source : s.fixture.sources()) sources[source.id] = source;
  std::set<std::string> listed;
  int others = 0;
  for (const auto& entry : data["calendars"]) {
    check(entry.is_object() && entry.size() == 6 && entry.contains("id") && entry["id"].is_string() &&
              entry.contains("writable") && entry["writable"].is_boolean() && entry.contains("kind"),
          "list: an entry that is not {id, title, sourceId, source, kind, writable}");
    const std::string id = entry["id"].get<std::string>();
    listed.insert(id);
    auto calendar = s.fixture.calendarWithIdentifier(id);
    check(calendar.has_value(), "list names a calendar the store does not have");
    const bool allowed = calendar->sourceType == kFixtureLocal || calendar->icloud;
    check(allowed, "list names a calendar of a " + sourceTypeName(calendar->sourceType, calendar->icloud) + " source");
    check(entry["kind"] == (calendar->sourceType == kFixtureLocal ? "local" : "icloud"),
          "list: kind " + entry["kind"].dump() + " for a " + sourceTypeName(calendar->sourceType, calendar->icloud) + " calendar");
    check(entry["writable"].get<bool>() == calendar->writable, "list: writable differs from the store's flag");
    check(entry.value("sourceId", "") == calendar->sourceId, "list: sourceId differs from the store's");
    bool mine = false;
    for (const auto& [key, kitId] : s.calendars) mine = mine || kitId == id;
    if (mine) check(entry.value("title", "") == calendar->title, "list: the kit's calendar has another title");
    else ++others;
  }
  for (const auto& [key, id] : s.calendars) check(listed.count(id), "list leaves out the kit's calendar " + key);
  for (const auto& calendar : s.fixture.calendars())
    if (calendar.sourceType == kFixtureLocal || calendar.icloud)
      check(listed.count(calendar.id), "list leaves out a calendar of an allowed source");
  return "the kit's " + std::to_string(s.calendars.size()) + " calendars listed, kind " +
         (s.sourceIsICloud ? "icloud" : "local") + ", writable; " + std::to_string(others) +
         " others, all of allowed sources with the store's kinds and writable flags; none of other sources";
}

std::string readTargetId(const std::string& bindingDir) {
  std::ifstream in(bindingDir + "/selection.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::parse(text.str(), nullptr, false);
  check(doc.is_object() && doc.contains("targetId") && doc["targetId"].is_string(),
        "selection.json holds no targetId: " + shown(text.str()));
  return doc["targetId"].get<std::string>();
}

std::string configureRequest(Session& s) {
  return json{{"action", "configure"}, {"calendarIds", {requireCalendar(s, "A"), requireCalendar(s, "B")}},
              {"sourceId", s.sourceId}}
      .dump();
}

std::string calendarConfigure(Session& s) {
  const std::string request = configureRequest(s);
  const auto before = s.calendarIds();
  auto run = s.bridge("configure", request);
  // Whatever it made is the kit's to remove, whatever it replied.
  auto made = s.recordNewCalendars(before, "work calendar made by configure");
  expectBytes(run, R"({"data":{"configured":true},"ok":true})", "configure");
  check(made.size() == 1, "configure made " + std::to_string(made.size()) + " calendars, not one");
  const std::string target = readTargetId(s.bindingDir);
  check(target == made[0], "selection.json names another calendar than the one configure made");
  auto work = s.fixture.calendarWithIdentifier(target);
  check(work && work->title == "Orbelix" && work->sourceId == s.sourceId && work->writable,
        "the store does not show the work calendar as \"Orbelix\", writable, in the chosen source");
  s.workCalendarId = target;
  auto status = s.bridge("status", R"({"action":"status"})");
  expectBytes(status, statusReply(true, true), "status after configure");
  return "a new calendar \"Orbelix\" in the chosen source, writable, named by selection.json; status now " + status.out;
}

std::string calendarConfigureReuse(Session& s) {
  requireWork(s);
  if (s.userHasOrbelixCalendar())
    throw CaseSkip("a calendar titled \"Orbelix\" was there before the run; the kit leaves the user's alone");
  const auto before = s.calendarIds();
  auto run = s.bridge("configure (again)", configureRequest(s));
  auto made = s.recordNewCalendars(before, "work calendar made by a second configure");
  expectBytes(run, R"({"data":{"configured":true},"ok":true})", "configure again");
  check(made.empty(), "the second configure made another calendar");
  check(readTargetId(s.bindingDir) == s.workCalendarId, "the second configure names another work calendar");
  return "the same work calendar found again; no calendar made";
}

struct Span {
  Millis start, end;
  bool operator<(const Span& o) const { return start != o.start ? start < o.start : end < o.end; }
  bool operator==(const Span& o) const { return start == o.start && end == o.end; }
};

std::string spans(const std::vector<Span>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + iso(s.start) + "–" + iso(s.end);
  return out.empty() ? "none" : out;
}

std::string calendarSnapshot(Session& s) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A");
  const Millis d = s.day;
  const Millis from = d + 8 * kHourMs, to = d + kDayMs + 18 * kHourMs;
  struct Fixture {
    std::string what;
    NewFixtureEvent planned;
    bool busy;
  };
  std::vector<Fixture> fixtures = {
      {"busy", event(FixtureKind::kBusy, a, "kit busy", d + 9 * kHourMs, d + 10 * kHourMs), true},
      {"free", event(FixtureKind::kFree, a, "kit free", d + 10 * kHourMs, d + 11 * kHourMs), false},
      {"tentative", event(FixtureKind::kTentative, a, "kit tentative", d + 11 * kHourMs, d + 12 * kHourMs), true},
      {"all-day", event(FixtureKind::kAllDay, a, "kit all-day", d + kDayMs + kHourMs, d + kDayMs + 2 * kHourMs), true},
      {"repeating", event(FixtureKind::kRepeating, a, "kit repeating", d + 13 * kHourMs, d + 13 * kHourMs + kHourMs / 2, 1, 3), true},
      {"touching the start", event(FixtureKind::kBusy, a, "kit before", d + 7 * kHourMs, from), false},
      {"touching the end", event(FixtureKind::kBusy, a, "kit after", to, to + kHourMs), false},
  };
  std::vector<Span> expected;
  std::string notes;
  for (auto& f : fixtures) {
    auto made = s.fixture.createEvent(f.planned);
    if (!made.cannotSetUp.empty()) {
      notes += "; " + f.what + " not set up: " + made.cannotSetUp;
      continue;
    }
    auto stored = s.fixture.eventWithIdentifier(made.id);
    check(stored.has_value(), "the store does not show the " + f.what + " fixture event");
    bool busy = f.busy;
    if (f.what == "free" && stored->availability != 1) {
      busy = true;  // a calendar without availability shows it busy
      notes += "; the calendar keeps no availability (" + std::to_string(stored->availability) + "): free shown busy";
    }
    if (!busy) continue;
    // Expected as the store holds them (an all-day event in the Mac's own
    // time zone), each occurrence clipped to the range.
    for (const auto& occurrence : s.fixture.eventsInRange({a}, from, to))
      if (occurrence.id == made.id && occurrence.start < to && occurrence.end > from)
        expected.push_back({std::max(occurrence.start, from), std::min(occurrence.end, to)});
  }
  const std::string request = json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump();
  const Millis asked = wallNowMs();
  auto run = s.bridge("snapshot", request);
  auto data = okData(run, "snapshot");
  check(data.size() == 4 && data.value("start", "") == iso(from) && data.value("end", "") == iso(to) &&
            data.contains("intervals") && data["intervals"].is_array() && data.contains("capturedAt"),
        "snapshot: data " + shown(data.dump()));
  std::vector<Span> got;
  for (const auto& interval : data["intervals"]) {
    check(interval.is_object() && interval.size() == 2, "snapshot: an interval " + interval.dump());
    std::string start = interval.value("start", ""), end = interval.value("end", "");
    Span span{-1, -1};
    for (Millis t = from; t <= to; t += 60'000) {
      if (iso(t) == start) span.start = t;
      if (iso(t) == end) span.end = t;
    }
    check(span.start >= 0 && span.end >= 0, "snapshot: an interval off the minute grid " + interval.dump());
    got.push_back(span);
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  check(got == expected, "intervals " + spans(got) + "; expected " + spans(expected));
  const std::string captured = data["capturedAt"].get<std::string>();
  check(captured >= iso(asked - 1000) && captured <= iso(wallNowMs() + 1000),
        "capturedAt " + captured + " is not the time of the request");
  s.floor("snapshot", {"snapshot", std::to_string(from), std::to_string(to), a, requireCalendar(s, "B"), s.workCalendarId});
  return std::to_string(got.size()) + " intervals as expected: " + spans(got) + notes;
}

// One fixture event of a kind the snapshot must leave out, alone in its hour.
std::string calendarSnapshotLeftOut(Session& s, FixtureKind kind, const std::string& what, Millis hour) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A");
  const Millis from = s.day + hour * kHourMs, to = from + kHourMs;
  auto made = s.fixture.createEvent(event(kind, a, "kit " + what, from, to));
  if (!made.cannotSetUp.empty()) throw CaseSkip(made.cannotSetUp);
  auto stored = s.fixture.eventWithIdentifier(made.id);
  check(stored.has_value(), "the store does not show the " + what + " event");
  if (kind == FixtureKind::kCancelled) check(stored->status == 3, "the store shows the event with status " + std::to_string(stored->status));
  auto run = s.bridge("snapshot", json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump());
  auto data = okData(run, "snapshot");
  check(data.contains("intervals") && data["intervals"].empty(), "the " + what + " event is reported busy: " + data["intervals"].dump());
  return "a " + what + " event over the whole range; no interval";
}

std::string calendarSnapshotErrors(Session& s) {
  requireWork(s);
  const Millis from = s.day + 8 * kHourMs;
  struct Row {
    json request;
    std::string message;  // "" for a success
  };
  const std::vector<Row> rows = {
      {{{"action", "snapshot"}, {"end", iso(from + kHourMs)}}, "Не указано время"},
      {{{"action", "snapshot"}, {"start", 5}, {"end", "tomorrow"}}, "Не указано время"},
      {{{"action", "snapshot"}, {"start", "tomorrow"}, {"end", iso(from)}}, "Неверное время"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", "2025-03-01 09:30"}}, "Неверное время"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from - 1000)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from + 8'640'001'000)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from + 8'640'000'000)}}, ""},
  };
  auto files = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.bindingDir)) names.insert(e.path().filename().string());
    return names;
  };
  const auto before = files();
  for (const auto& row : rows) {
    auto run = s.bridge("snapshot (error)", row.request.dump());
    if (row.message.empty()) okData(run, "snapshot over exactly 100 days");
    else expectFailure(run, row.message, "snapshot " + row.request.dump());
  }
  check(files() == before, "a snapshot changed the binding directory");
  return std::to_string(rows.size()) + " requests, each with its reply; the binding directory unchanged";
}

std::string calendarCreate(Session& s) {
  requireWork(s);
  const Millis start = s.day + 3 * kDayMs + 10 * kHourMs;
  auto a = makeAppointment(s, "create", start, start + kHourMs, "Orbelix kit interview");
  expectBytes(HelperRun{a.reply, "", 0, 0}, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}",
              "create");
  // Seen by another process than the helper: the kit's own store.
  std::optional<FixtureEvent> seen;
  double ms = s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
                        [&] { return (seen = s.fixture.eventWithIdentifier(a.eventId)).has_value(); });
  check(seen->url == kLinkPrefix + a.commandId, "the event's URL is " + seen->url.value_or("(none)"));
  check(seen->title == a.title, "the event's title is " + shown(seen->title.value_or("(none)")));
  check(seen->start == a.start && seen->end == a.end, "the event's times are " + iso(seen->start) + "–" + iso(seen->end));
  check(seen->calendarId == s.workCalendarId, "the event is not in the work calendar");
  check(seen->availability == 0, "the event's availability is " + std::to_string(seen->availability) + ", not busy");
  check(s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end).size() == 1,
        "not exactly one event carries the command link");
  s.appointment = a;
  s.floorEventId = s.floor("create", {"create", requireCalendar(s, "floor"), std::to_string(a.start),
                                      std::to_string(a.end), "kit floor", kLinkPrefix + newCommandId()});
  return "link, times, title and calendar read back; seen by the kit after " + fixed1(ms) + " ms; status " +
         std::to_string(seen->status) + " (0 none), availability " + std::to_string(seen->availability) + " (busy)";
}

std::string calendarCreateRepeat(Session& s) {
  if (!s.appointment) throw CaseFailure("needs the appointment of calendar.create, which did not pass");
  const auto& a = *s.appointment;
  auto run = s.bridge("create (repeated)", a.request);
  expectBytes(run, a.reply, "the repeated create");
  auto linked = s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end);
  check(linked.size() == 1, std::to_string(linked.size()) + " events carry the command link after the repetition");
  return "the same reply; one event with the link";
}

std::string calendarCreateMoved(Session& s) {
  requireWork(s);
  const std::string b = requireCalendar(s, "B");
  const Millis start = s.day + 3 * kDayMs + 13 * kHourMs;
  auto a = makeAppointment(s, "create", start, start + kHourMs, "Orbelix kit moved interview");
  s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
            [&] { return s.fixture.eventWithIdentifier(a.eventId).has_value(); });
  const std::string movedId = s.fixture.moveEvent(a.eventId, b);
  auto run = s.bridge("create (repeated after the move)", a.request);
  expectBytes(run, a.reply, "the create repeated after the move");
  auto linked = s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end);
  check(linked.size() == 1 && linked[0].calendarId == b,
        std::to_string(linked.size()) + " events carry the link after the repetition, not the one moved");
  return std::string("moved to fixture B (the store ") + (movedId == a.eventId ? "kept" : "changed") +
         " its identifier); the repetition answered from the receipt and made nothing";
}

std::string graphemes(const std::string& one, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += one;
  return out;
}

std::string calendarCreateTitleLimit(Session& s) {
  requireWork(s);
  // Each "é" decomposed is one character of two code points; the last is a
  // thumbs up with a skin tone, one character of four UTF-16 units.
  const std::string e = "e\xCC\x81", thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  const std::string title512 = graphemes(e, 511) + thumbs, title513 = graphemes(e, 512) + thumbs;
  const Millis start = s.day + 3 * kDayMs + 15 * kHourMs;
  auto a = makeAppointment(s, "create (512 characters)", start, start + kHourMs / 2, title512);
  std::optional<FixtureEvent> seen;
  s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
            [&] { return (seen = s.fixture.eventWithIdentifier(a.eventId)).has_value(); });
  std::string composed;
  check(keptOrComposed(seen->title.value_or(""), title512, composed), "the 512-character title read back differs (" +
                                     std::to_string(seen->title.value_or("").size()) + " bytes, not " +
                                     std::to_string(title512.size()) + ")");
  const std::string id = newCommandId();
  const Millis later = start + kHourMs;
  auto run = s.bridge("create (513 characters)", createRequest(id, "kit-" + id, later, later + kHourMs / 2, title513));
  expectFailure(run, "Неверное поле title", "a create with 513 characters");
  check(s.fixture.eventsWithURL(kLinkPrefix + id, kitCalendars(s), later, later + kHourMs / 2).empty(),
        "the refused create left an event");
  check(!fs::exists(s.bindingDir + "/" + id + ".json"), "the refused create left a receipt");
  return "512 characters (1,024 code points) stored and read back" + (composed.empty() ? " byte for byte" : composed) +
         "; 513 refused, nothing written";
}

// Text that shows what the store keeps: CR LF, a decomposed letter, and
// characters beyond the Basic Multilingual Plane.
const std::string kNotes = "Kit notes line 1\r\nline 2: cafe\xCC\x81 (decomposed), \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E";

std::string notesRequest(const std::string& id, const std::string& target) {
  return json{{"action", "appendNotes"}, {"id", id}, {"targetCommandId", target}, {"fingerprint", "kit-notes-" + id},
              {"notes", kNotes}}
      .dump();
}

std::string calendarAppendNotes(Session& s) {
  if (!s.appointment) throw CaseFailure("needs the appointment of calendar.create, which did not pass");
  auto& a = *s.appointment;
  const std::string id = newCommandId();
  const std::string request = notesRequest(id, a.commandId);
  auto run = s.bridge("appendNotes", request);
  expectBytes(run, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}", "appendNotes");
  auto seen = s.fixture.eventWithIdentifier(a.eventId);
  check(seen.has_value(), "the appointment is gone after appendNotes");
  check(seen->notes.has_value(), "the appointment has no notes after appendNotes");
  std::string composed;
  check(keptOrComposed(*seen->notes, kNotes, composed),
        "the notes read back are " + shown(*seen->notes) + ", not " + shown(kNotes));
  s.storedNotes = *seen->notes;
  s.notesRequest = request;
  if (!s.floorEventId.empty()) s.floor("appendNotes", {"notes", s.floorEventId, kNotes});
  if (!composed.empty()) return "notes read back: CR LF and the characters beyond the BMP kept" + composed;
  return "notes read back byte for byte: CR LF, the decomposed letter and the characters beyond the BMP kept";
}

std::string calendarAppendNotesRepeat(Session& s) {
  if (!s.appointment || s.notesRequest.empty())
    throw CaseFailure("needs the append of calendar.append-notes, which did not pass");
  const auto& a = *s.appointment;
  auto run = s.bridge("appendNotes (repeated)", s.notesRequest);
  expectBytes(run, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}", "the repeated appendNotes");
  auto seen = s.fixture.eventWithIdentifier(a.eventId);
  check(seen && seen->notes == s.storedNotes, "the notes changed on the repetition: " + shown(seen ? seen->notes.value_or("") : ""));
  return "the same reply; the notes unchanged (appended once)";
}

std::string calendarReadOnly(Session& s) {
  requireWork(s);
  auto offer = s.fixture.offerReadOnlyCalendar("Orbelix kit read-only", s.sourceId);
  if (offer.calendarId && offer.createdByKit) s.ledger.record(*offer.calendarId, "read-only fixture");
  if (!offer.calendarId) throw CaseSkip(offer.reason);
  const std::string ro = *offer.calendarId;
  s.calendars["read-only"] = ro;
  auto calendar = s.fixture.calendarWithIdentifier(ro);
  check(calendar && !calendar->writable, "the offered calendar is not read-only in the store");
  // A binding directory of its own whose work calendar is the read-only one.
  const std::string dir = s.temporaryDirectory() + "/binding";
  fs::create_directories(dir);
  testing::writeFile(dir + "/selection.json", json{{"calendarIds", {ro}}, {"targetId", ro}}.dump());
  fs::permissions(dir + "/selection.json", fs::perms::owner_read | fs::perms::owner_write);
  const std::string id = newCommandId();
  const Millis start = s.day + 4 * kDayMs + 10 * kHourMs;
  auto run = s.bridge("create (read-only work calendar)", createRequest(id, "kit-" + id, start, start + kHourMs, "kit read-only"), dir);
  expectFailure(run, "Рабочий календарь недоступен", "create into a read-only calendar");
  check(s.fixture.eventsWithURL(kLinkPrefix + id, {ro}, start, start + kHourMs).empty(), "an event was written into the read-only calendar");
  check(!fs::exists(dir + "/" + id + ".json"), "a receipt was written");
  return std::string(offer.createdByKit ? "the kit's" : "the user's") +
         " read-only calendar refused: \"Рабочий календарь недоступен\", no event and no receipt";
}

std::string calendarTimings(Session& s) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A"), floorCalendar = requireCalendar(s, "floor");
  const Millis from = s.day + 8 * kHourMs, to = s.day + kDayMs + 18 * kHourMs;
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    okData(s.bridge("status", R"({"action":"status"})"), "status");
    s.floor("status", {"status"});
    okData(s.bridge("snapshot", json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump()), "snapshot");
    s.floor("snapshot", {"snapshot", std::to_string(from), std::to_string(to), a, requireCalendar(s, "B"), s.workCalendarId});
    const Millis start = s.day + 5 * kDayMs + (9 + i) * kHourMs;
    auto made = makeAppointment(s, "create", start, start + kHourMs / 2, "Orbelix kit timing " + std::to_string(i + 1));
    const std::string floorEvent = s.floor("create", {"create", floorCalendar, std::to_string(start),
                                                      std::to_string(start + kHourMs / 2), "kit floor",
                                                      kLinkPrefix + newCommandId()});
    okData(s.bridge("appendNotes", notesRequest(newCommandId(), made.commandId)), "appendNotes");
    s.floor("appendNotes", {"notes", floorEvent, kNotes});
  }
  std::string observed;
  for (const auto& t : s.timings()) {
    if (t.floorMs.empty()) continue;
    observed += t.action + " " + fixed1(median(t.helperMs)) + " ms (floor " + fixed1(median(t.floorMs)) + "); ";
  }
  return std::to_string(kRounds) + " rounds; medians: " + observed;
}

// ---------------------------------------------------------------- the table

std::vector<Case> buildTable() {
  using namespace std::placeholders;
  const std::string noPrompt = "the stand-ins show no prompt";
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
      {"calendar.status-no-prompt", "calendar",
       "\"status\" replies authorized and configured false, byte for byte, and asks for nothing (the authorization "
       "status unchanged)",
       "", "", "", "", calendarStatusNoPrompt},
      {"calendar.authorize", "calendar",
       "\"authorize\" (the person answers the prompt, or a grant is there) replies {\"authorized\":true}; the store's "
       "status is then 3",
       "\"authorize\" with the stand-in's answer grant replies {\"authorized\":true}; the store's status is then 3", "",
       "", "", calendarAuthorize},
      {"calendar.prompt-text", "calendar", "the prompt shows the host application's name and its usage text", "",
       noPrompt, "",
       "When macOS asked for calendar access, did the dialog name the verification kit's application and read "
       "\"Orbelix проверяет занятость выбранных календарей и создаёт интервью в отдельном календаре. Названия личных "
       "встреч не передаются на сервер.\" (macOS 14 and later) or \"Orbelix проверяет занятость и создаёт интервью в "
       "отдельном календаре.\" (macOS 13)? Note the answer in the bug report.",
       nullptr},
      {"calendar.status-after-grant", "calendar", "a new process's \"status\" replies authorized true", "", "", "", "",
       calendarStatusAfterGrant},
      {"calendar.fixtures", "calendar",
       "the kit's calendars are made in the local source (in iCloud with --allow-icloud), recorded by identifier, "
       "and read back writable",
       "", "", "", "", calendarFixtures},
      {"calendar.list", "calendar",
       "\"list\" names the kit's calendars with kind and writable as the store has them, every calendar of an allowed "
       "source and none of another (no Exchange, subscribed, birthdays)",
       "", "", "", "", calendarList},
      {"calendar.configure", "calendar",
       "\"configure\" makes one new \"Orbelix\" calendar, writable, in the chosen source; selection.json names it; "
       "status then configured",
       "", "", "", "", calendarConfigure},
      {"calendar.configure-reuse", "calendar", "a second \"configure\" finds the same work calendar and makes none", "",
       "", "", "", calendarConfigureReuse},
      {"calendar.snapshot", "calendar",
       "\"snapshot\" gives one interval per busy event: busy, tentative, all-day, each occurrence of a repeating "
       "event, clipped; not free ones nor those that only touch the range",
       "", "", "", "", calendarSnapshot},
      {"calendar.snapshot-cancelled", "calendar", "a cancelled event is not busy", "", "",
       "", "", std::bind(calendarSnapshotLeftOut, _1, FixtureKind::kCancelled, "cancelled", 14)},
      {"calendar.snapshot-declined", "calendar", "a declined invitation is not busy", "", "", "", "",
       std::bind(calendarSnapshotLeftOut, _1, FixtureKind::kDeclined, "declined", 15)},
      {"calendar.snapshot-errors", "calendar",
       "\"snapshot\" refuses a missing or non-text time, an unreadable time and a range outside one second to 100 "
       "days with their messages, accepts exactly 100 days, and writes nothing",
       "", "", "", "", calendarSnapshotErrors},
      {"calendar.create", "calendar",
       "\"create\" replies the event's identifier; another process reads back the link, the times, the title, the "
       "work calendar and availability busy",
       "", "", "", "", calendarCreate},
      {"calendar.create-repeat", "calendar", "the same \"create\" again replies the same bytes and makes nothing", "",
       "", "", "", calendarCreateRepeat},
      {"calendar.create-moved", "calendar",
       "an appointment moved to another of the kit's calendars: the repeated \"create\" finds it by its link and "
       "makes nothing",
       "", "", "", "", calendarCreateMoved},
      {"calendar.create-title-limit", "calendar",
       "a title of 512 characters as Foundation counts them is created and read back; 513 is refused with "
       "\"Неверное поле title\"",
       "", "", "", "", calendarCreateTitleLimit},
      {"calendar.append-notes", "calendar",
       "\"appendNotes\" with CR LF, a decomposed letter and characters beyond the BMP: read back byte for byte", "",
       "", "", "", calendarAppendNotes},
      {"calendar.append-notes-repeat", "calendar", "the same \"appendNotes\" again: the same reply, notes unchanged",
       "", "", "", "", calendarAppendNotesRepeat},
      {"calendar.read-only", "calendar",
       "a read-only work calendar: \"create\" is refused with \"Рабочий календарь недоступен\" and nothing is written",
       "", "", "", "", calendarReadOnly},
      {"calendar.timings", "calendar",
       "five rounds of status, snapshot, create and appendNotes beside the floor, for the wall-time table", "", "", "",
       "", calendarTimings},
  };
}

}  // namespace

const std::vector<Case>& caseTable() {
  static const std::vector<Case> table = [] {
    auto t = buildTable();
    for (auto& c : inputCases()) t.push_back(std::move(c));
    return t;
  }();
  return table;
}

std::vector<PlannedCalendar> plannedCalendars(bool standIns) {
  std::vector<PlannedCalendar> planned = {
      {"Orbelix kit A", "the kit", "selected; the snapshot's fixture events"},
      {"Orbelix kit B", "the kit", "selected; where an appointment is moved"},
      {"Orbelix kit floor", "the kit", "the floor's events"},
      {"Orbelix", "calendar-bridge's configure", "the work calendar (the helper's own title)"},
  };
  if (standIns) planned.push_back({"Orbelix kit read-only", "the kit", "a read-only work calendar"});
  return planned;
}

}  // namespace orbelix::verify

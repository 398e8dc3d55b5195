#include "session.h"

#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>

#include "cases.h"
#include "child_process.h"

namespace orbelix::verify {

long long nowNs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

double elapsedMsSince(long long startNs) { return static_cast<double>(nowNs() - startNs) / 1e6; }

namespace {

std::string fixedMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// The request's "action", for the timing table; "" when it has none.
std::string actionOf(const std::string& request) {
  auto doc = nlohmann::json::parse(request, nullptr, false);
  if (doc.is_object() && doc.contains("action") && doc["action"].is_string()) return doc["action"].get<std::string>();
  return "";
}

}  // namespace

Session::Session(const RunOptions& opts, CalendarFixture& f, Progress& p, Ledger& l)
    : options(opts), fixture(f), progress(p), ledger(l) {
  bindingDir = temporaryDirectory() + "/binding";
}

Session::~Session() {
  for (const auto& dir : temporaries_) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string Session::temporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbelix-verify.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory in " + pattern);
  temporaries_.push_back(pattern);
  return pattern;
}

HelperRun Session::bridge(const std::string& label, const std::string& request, const std::string& dir,
                          int timeoutMs) {
  const std::string binding = dir.empty() ? bindingDir : dir;
  const int bound = timeoutMs > 0 ? timeoutMs : options.requestTimeoutMs;
  testing::ChildOptions child;
  child.args = {binding};
  child.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  const long long start = nowNs();
  auto result = testing::runProgram(options.calendarBridge, request, child, std::chrono::milliseconds(bound));
  HelperRun run{result.out, result.err, result.exitCode, elapsedMsSince(start)};
  const std::string action = actionOf(request);
  recordRequest("calendar-bridge", label, run.wallMs, run.exitCode);
  // A list reply names the user's calendars: only its size is kept.
  const bool private_reply = action == "list";
  const std::string out =
      private_reply ? "(" + std::to_string(run.out.size()) + " bytes, not kept: they name the user's calendars)" : run.out;
  addDiagnostics("$ calendar-bridge " + binding + " <<< " + request + "\nexit " + std::to_string(run.exitCode) +
                 " after " + fixedMs(run.wallMs) + " ms\nstdout: " + out + "\nstderr:\n" + run.err + "\n");
  if (result.timedOut)
    throw CaseFailure("calendar-bridge '" + label + "' did not exit within " + std::to_string(bound) +
                      " ms, and was ended");
  if (!action.empty()) timings_[action].action = action, timings_[action].helperMs.push_back(run.wallMs);
  return run;
}

std::string Session::floor(const std::string& action, const std::vector<std::string>& args) {
  const long long start = nowNs();
  testing::ChildOptions child;
  child.args = args;
  auto result = testing::runProgram(options.floor, "", child, std::chrono::milliseconds(options.requestTimeoutMs));
  const double ms = elapsedMsSince(start);
  recordRequest("verify-floor", action, ms, result.exitCode);
  addDiagnostics("$ verify-floor " + (args.empty() ? "" : args[0]) + " ...\nexit " + std::to_string(result.exitCode) +
                 " after " + fixedMs(ms) + " ms\nstdout: " + result.out + "stderr:\n" + result.err + "\n");
  if (result.timedOut) throw CaseFailure("verify-floor '" + action + "' did not exit within the request bound");
  if (result.exitCode != 0) throw CaseFailure("the floor failed: " + result.err);
  timings_[action].action = action;
  timings_[action].floorMs.push_back(ms);
  std::string line = result.out;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void Session::recordRequest(const std::string& program, const std::string& label, double wallMs, int exitCode) {
  if (current_) current_->requests.push_back({program, label, wallMs, exitCode});
}

void Session::addDiagnostics(const std::string& text) {
  if (current_) current_->diagnostics += text;
}

void Session::prepareStore() {
  if (prepared_) return;
  if (!fixture.requestAccess(options.promptTimeoutMs))
    throw CaseFailure("the kit has no access to the calendars, so it makes none");
  // What an earlier run left: removed by identifier before anything else,
  // and only while it still carries a title the kit gives, so that a ledger
  // that is not the kit's own cannot make it remove someone's calendar.
  std::set<std::string> kitTitles;
  for (const auto& planned : plannedCalendars(true)) kitTitles.insert(planned.title);
  auto left = ledger.entries();
  for (const auto& entry : left) {
    auto calendar = fixture.calendarWithIdentifier(entry.id);
    if (calendar && !kitTitles.count(calendar->title)) {
      startNotes.push_back("not removed, as its title is not one the kit gives: " + entry.id +
                           " (named by the ledger of an earlier run)");
    } else if (calendar) {
      fixture.removeCalendar(entry.id);
      ++leftByEarlierRun_;
    }
    ledger.forget(entry.id);
  }
  if (leftByEarlierRun_) progress.note("removed " + std::to_string(leftByEarlierRun_) + " calendars an earlier run left");
  std::set<std::string> before;
  const auto present = fixture.calendars();
  presentBefore_ = static_cast<int>(present.size());
  for (const auto& c : present) {
    before.insert(c.id);
    if (c.title == "Orbelix") userHasOrbelix_ = true;
  }
  ledger.setBefore(std::move(before));
  prepared_ = true;
}

std::string Session::createKitCalendar(const std::string& title, const std::string& purpose) {
  prepareStore();
  std::string id = fixture.createCalendar(title, sourceId);
  if (!ledger.record(id, purpose)) throw CaseFailure("the store gave a new calendar the identifier of one already there");
  return id;
}

std::set<std::string> Session::calendarIds() {
  std::set<std::string> ids;
  for (const auto& c : fixture.calendars()) ids.insert(c.id);
  return ids;
}

std::vector<std::string> Session::recordNewCalendars(const std::set<std::string>& beforeRequest,
                                                     const std::string& purpose) {
  // Only what the helper makes: a calendar that appears meanwhile with
  // another title or in another source (the person's, one that iCloud
  // brings in) is not the kit's to remove; the end's check reports it.
  std::vector<std::string> added;
  for (const auto& c : fixture.calendars())
    if (!beforeRequest.count(c.id) && !ledger.existedBefore(c.id) && c.title == "Orbelix" && c.sourceId == sourceId) {
      ledger.record(c.id, purpose);
      added.push_back(c.id);
    }
  return added;
}

std::vector<ActionTiming> Session::timings() const {
  std::vector<ActionTiming> out;
  for (const char* action : {"status", "authorize", "list", "configure", "snapshot", "create", "appendNotes"}) {
    auto it = timings_.find(action);
    if (it != timings_.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace orbelix::verify

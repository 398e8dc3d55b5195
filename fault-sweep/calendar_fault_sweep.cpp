// A fault sweep of calendar-bridge's writing requests ("create",
// "appendNotes", "configure") and of "status", in the manner of SQLite's
// I/O-error tests.
//
// For each request, a run under strace lists every system call that touches
// the binding directory or the stand-in store, and every write of the reply
// to standard output. Each of those calls is then,
// one at a time, failed with EIO and, in a separate run, met with SIGKILL
// on entry (strace's fault injection), on a fresh copy of the same starting
// state. After each run the request is sent again without faults, and the
// guarantees of the writing actions are checked after both: never two
// appointments for one command id, never a second append, a success only
// when the store and the documents hold the write, documents absent or whole
// and valid, no leftover temporary files after the repetition, the repetition
// answered as its receipt says (a pending create receipt whose appointment
// was saved is completed by its link), and an intact store. A failed look at an
// entry is never an answer ("status" never says "configured": false, and
// "configure" never takes an unreadable selection for none), and a reply
// that could not be written exits with status 1.
//
// "appendNotes" runs twice: on the appointment as created, and after the
// store has given it another identifier (found by its link). "configure"
// runs three times: first, again, and after a full sync has given the work
// calendar another identifier (taken back by its title, never a second one).
//
//   calendar_fault_sweep BRIDGE [-j JOBS]
//
// Prints a table of the points tried and their outcomes, and every broken
// guarantee; exits 1 when there is any.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "create.h"
#include "documents.h"
#include "notes.h"
#include "reply.h"
#include "store_database.h"
#include "store_db_fake.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orbelix::testing::ChildOptions;
using orbelix::testing::ChildResult;
using namespace orbelix::calendar;

const std::string kCreateId = "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
const std::string kAppendId = "6C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
const std::string kTitle = "Интервью: Сергей";
const std::string kOldNotes = "Старые заметки";
const std::string kDescription = "Описание кандидата";
const std::string kWorkTitle = "Orbelix";

const std::string kOutcomeUnknown = "Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную";
const std::string kNotesUnknown = "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу";

std::string strace;  // its path
std::string bridge;  // calendar-bridge's path

// ---- Running the helper

std::string database(const fs::path& dir) { return (dir / "calendar.db").string(); }
std::string binding(const fs::path& dir) { return (dir / "binding").string(); }

ChildResult runBridge(const fs::path& dir, const std::string& request, std::vector<std::string> straceArgs = {}) {
  ChildOptions options;
  options.setEnv["ORBELIX_CALENDAR_DB"] = database(dir);
  if (straceArgs.empty()) {
    options.args = {binding(dir)};
    return orbelix::testing::runProgram(bridge, request, options);
  }
  straceArgs.push_back(bridge);
  straceArgs.push_back(binding(dir));
  options.args = std::move(straceArgs);
  return orbelix::testing::runProgram(strace, request, options);
}

std::string failure(const std::string& message) { return R"({"ok":false,"error":")" + message + R"("})"; }

// The "data" of a success reply, or none.
std::optional<Json> successData(const ChildResult& result) {
  if (result.exitCode != 0) return std::nullopt;
  const Json reply = Json::parse(result.out, nullptr, false);
  if (!reply.is_object() || reply.value("ok", false) != true || !reply.contains("data")) return std::nullopt;
  return reply["data"];
}

// ---- Scenarios

enum class Kind { kCreate, kAppend, kConfigure, kStatus };

struct Scenario {
  std::string name;
  Kind kind;
  fs::path start;  // the starting state: calendar.db and binding/
  std::string request;
  std::string calendarId, sourceId;  // the seeded calendar and its source
  std::string eventId;               // appendNotes: the appointment, as its receipt names it
  std::string storedId;              // and as the store now names it, when it has changed;
                                     // configure: the work calendar's identifier after a full sync
  int workCalendars = 0;             // "Orbelix" calendars at the start
  std::string workCalendar;          // the selected one at the start, if any
};

Json configureRequest(const Scenario& s) {
  return {{"action", "configure"}, {"calendarIds", {s.calendarId}}, {"sourceId", s.sourceId}};
}

void expectSuccess(const ChildResult& result, const std::string& what) {
  if (!successData(result)) {
    std::fprintf(stderr, "fault sweep: setting up, %s failed: %s\n", what.c_str(), result.out.c_str());
    std::exit(2);
  }
}

// `moved`: the store gives the appointment another identifier before the
// request, so that appendNotes finds it by its link; for configure, the work
// calendar takes another one with its events (a full sync).
Scenario prepare(const fs::path& root, const std::string& name, Kind kind, bool configured, bool moved = false) {
  Scenario s;
  s.name = name;
  s.kind = kind;
  s.start = root / "start" / name;
  fs::create_directories(s.start);
  {
    StoreDb db(database(s.start));
    db.setSetting("authorization", "3");
    s.calendarId = db.defaultCalendarId();
    s.sourceId = db.sourceOfType(kSourceLocal);
  }
  if (configured) expectSuccess(runBridge(s.start, configureRequest(s).dump()), "configure");
  const Json create = {{"action", "create"},
                       {"id", kCreateId},
                       {"fingerprint", "fp-create"},
                       {"start", "2099-03-01T10:00:00Z"},
                       {"end", "2099-03-01T11:00:00Z"},
                       {"title", kTitle}};
  switch (kind) {
    case Kind::kCreate:
      s.request = create.dump();
      break;
    case Kind::kAppend: {
      const ChildResult created = runBridge(s.start, create.dump());
      expectSuccess(created, "create");
      s.eventId = (*successData(created))["eventId"];
      StoreDb(database(s.start)).setEventNotes(s.eventId, kOldNotes);
      if (moved) {
        // Within the link search's reach of now, ten days ahead.
        s.storedId = "MOVED";
        const long long at =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() +
            10LL * 86'400'000;
        StoreDb(database(s.start))
            .exec("UPDATE events SET id = 'MOVED', start_ms = " + std::to_string(at) + ", end_ms = " +
                  std::to_string(at + 3'600'000) + " WHERE id = '" + s.eventId + "'");
      }
      s.request = Json{{"action", "appendNotes"},
                       {"id", kAppendId},
                       {"targetCommandId", kCreateId},
                       {"fingerprint", "fp-notes"},
                       {"notes", kDescription}}
                      .dump();
      break;
    }
    case Kind::kConfigure:
      s.request = configureRequest(s).dump();
      if (moved) {
        s.storedId = "SYNCED";
        StoreDb(database(s.start)).changeCalendarIdentifier(readConfig(binding(s.start)).targetId, s.storedId);
      }
      break;
    case Kind::kStatus:
      s.request = R"({"action":"status"})";
      break;
  }
  s.workCalendars = static_cast<int>(StoreDb(database(s.start)).calendarsTitled(kWorkTitle).size());
  if (configured) s.workCalendar = readConfig(binding(s.start)).targetId;
  return s;
}

void copyState(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// ---- The points: the calls of one run that touch the state

struct Point {
  std::string call;
  int occurrence = 0;     // among all calls of that name in the run, from 1
  bool toOutput = false;  // a write of the reply to standard output
};

std::vector<Point> listPoints(const Scenario& s, const fs::path& work) {
  copyState(s.start, work);
  const std::string log = (work.parent_path() / (work.filename().string() + ".trace")).string();
  const ChildResult traced =
      runBridge(work, s.request, {"-f", "-qq", "-y", "-s", "0", "-e", "trace=%file,%desc", "-o", log});
  expectSuccess(traced, s.name + " under strace");
  std::istringstream lines(orbelix::testing::readFile(log));
  fs::remove(log);
  std::map<std::string, int> seen;
  std::vector<Point> points;
  const std::string state = work.string() + "/";
  for (std::string line; std::getline(lines, line);) {
    // "PID name(arguments) = result"; lines of signals and exits start
    // otherwise.
    const std::size_t name = line.find_first_not_of(' ', line.find(' '));
    const std::size_t paren = line.find('(');
    if (name == std::string::npos || paren == std::string::npos || paren < name) continue;
    const std::string call = line.substr(name, paren - name);
    if (call.empty() || call.find(' ') != std::string::npos || call.find('<') != std::string::npos) continue;
    const int occurrence = ++seen[call];
    if (line.compare(paren, 3, "(1<") == 0 && call.find("write") != std::string::npos)
      points.push_back({call, occurrence, true});
    else if (line.find(state) != std::string::npos || line.find(work.string() + ">") != std::string::npos ||
             line.find("\"" + work.string() + "\"") != std::string::npos)
      points.push_back({call, occurrence});
  }
  return points;
}

// ---- What is left after a run

enum class ReceiptState { kAbsent, kPending, kConfirmed, kBroken };

struct State {
  std::vector<std::string> broken;  // guarantees that do not hold in this state alone
  ReceiptState createReceipt = ReceiptState::kAbsent;
  std::string receiptEventId;
  std::optional<NotesReceipt> notesReceipt;
  std::optional<Configuration> selection;
  int temporaries = 0;
  std::vector<EventRow> events;
  std::vector<CalendarRow> calendars;
  std::optional<std::string> notes;  // of the scenario's appointment
};

// A save's temporary file: "." + document name + ".orbelix-tmp." + six
// characters.
bool isTemporary(const std::string& name) {
  constexpr std::string_view kTail = ".json.orbelix-tmp.";
  return name.size() > kTail.size() + 7 && name[0] == '.' &&
         name.compare(name.size() - 6 - kTail.size(), kTail.size(), kTail) == 0;
}

State inspect(const Scenario& s, const fs::path& work) {
  State state;
  auto broken = [&](const std::string& what) { state.broken.push_back(what); };

  try {
    auto db = Database::Open(database(work));
    Statement check(*db, "PRAGMA integrity_check");
    if (!check.step() || check.text(0) != "ok") broken("store integrity check fails");
  } catch (const std::exception& e) {
    broken(std::string("store cannot be opened: ") + e.what());
  }
  try {
    StoreDb db(database(work));
    state.events = db.allEvents();
    state.calendars = db.allCalendars();
  } catch (const std::exception& e) {
    broken(std::string("store cannot be read: ") + e.what());
  }
  std::map<std::string, int> perLink;
  for (const auto& event : state.events) {
    if (event.url) ++perLink[*event.url];
    if (event.id == (s.storedId.empty() ? s.eventId : s.storedId)) state.notes = event.notes;
  }
  for (const auto& [link, count] : perLink)
    if (count > 1) broken(std::to_string(count) + " appointments for " + link);

  if (!fs::exists(binding(work))) return state;
  for (const auto& entry : fs::directory_iterator(binding(work))) {
    const std::string name = entry.path().filename().string();
    if (name == ".lock") {
      if (!entry.is_regular_file() || fs::file_size(entry.path()) != 0) broken(".lock is not an empty file");
      continue;
    }
    if (isTemporary(name)) {
      ++state.temporaries;
      continue;
    }
    try {
      const Json document = readDocument(entry.path());
      if (name == kSelectionFile) {
        state.selection = configurationFromJson(document);
      } else if (name == kCreateId + ".json") {
        const Receipt receipt = receiptFromJson(document);
        state.createReceipt = receipt.eventId ? ReceiptState::kConfirmed : ReceiptState::kPending;
        state.receiptEventId = receipt.eventId.value_or("");
      } else if (name == kAppendId + ".json") {
        state.notesReceipt = notesReceiptFromJson(document);
      } else {
        broken("unexpected entry " + name);
      }
    } catch (const std::exception& e) {
      broken("document " + name + " is not whole and valid: " + e.what());
      if (name == kCreateId + ".json") state.createReceipt = ReceiptState::kBroken;
    }
  }
  return state;
}

const EventRow* appointment(const State& state) {
  for (const auto& event : state.events)
    if (event.url == commandLink(kCreateId)) return &event;
  return nullptr;
}

int workCalendars(const State& state) {
  return static_cast<int>(std::count_if(state.calendars.begin(), state.calendars.end(),
                                        [](const CalendarRow& c) { return c.title == kWorkTitle; }));
}

// ---- One point

struct Outcome {
  std::string faulted;  // the faulted run's reply, as a label
  std::string repeat;   // the repetition's, as a label
  std::vector<std::string> broken;
  std::string figure;  // a case kept on purpose that this point shows, if any
};

std::string label(const ChildResult& result) {
  if (result.signal != 0) return result.out.empty() ? "killed" : "killed after replying";
  if (successData(result)) return "success";
  const Json reply = Json::parse(result.out, nullptr, false);
  if (result.out.empty()) return "no reply";
  if (!reply.is_object() || !reply.contains("error")) return "malformed reply";
  const std::string message = reply["error"];
  if (message == kGenericFailureMessage) return "generic failure";
  if (message == "Календарь занят другой командой") return "busy";
  return message;
}

// What the faulted run may have left, and whether its reply claims more than
// it did.
void checkFaulted(const Scenario& s, const ChildResult& result, const State& state, Outcome& outcome) {
  auto broken = [&](const std::string& what) { outcome.broken.push_back("after the faulted run: " + what); };
  for (const auto& b : state.broken) broken(b);
  const std::optional<Json> data = successData(result);
  if (!data && !result.out.empty() && label(result) == "malformed reply") broken("malformed reply " + result.out);
  if (result.exitCode == 0 && !data) broken("exit status 0 without a success reply");
  switch (s.kind) {
    case Kind::kCreate: {
      const EventRow* event = appointment(state);
      if (event && state.createReceipt == ReceiptState::kAbsent) broken("an appointment without its receipt");
      if (state.createReceipt == ReceiptState::kConfirmed && (!event || event->id != state.receiptEventId))
        broken("a confirmed receipt without its appointment");
      if (data && (!event || data->value("eventId", "") != event->id ||
                   state.createReceipt != ReceiptState::kConfirmed))
        broken("success without the appointment and its confirmed receipt");
      break;
    }
    case Kind::kAppend: {
      const std::string appended = kOldNotes + "\n\n" + kDescription;
      if (state.notes != kOldNotes && state.notes != appended)
        broken("notes neither old nor appended once: " + state.notes.value_or("<none>"));
      if (state.notes == appended && !state.notesReceipt) broken("notes appended without a notes receipt");
      if (state.notesReceipt && state.notesReceipt->expectedNotes != appended) broken("notes receipt expects other notes");
      if (data && state.notes != appended) broken("success without the append");
      break;
    }
    case Kind::kConfigure:
      if (data && (!state.selection || state.selection->calendarIds != std::vector<std::string>{s.calendarId}))
        broken("success without the selection");
      break;
    case Kind::kStatus:
      if (data && *data != Json{{"authorized", true}, {"configured", true}}) broken("status answered " + result.out);
      break;
  }
}

// The repetition's reply as the receipt left by the faulted run decides it,
// and what it leaves.
void checkRepeat(const Scenario& s, const State& before, const ChildResult& result, const State& after,
                 Outcome& outcome) {
  auto broken = [&](const std::string& what) { outcome.broken.push_back("after the repetition: " + what); };
  for (const auto& b : after.broken) broken(b);
  if (after.temporaries != 0) broken(std::to_string(after.temporaries) + " temporary files left");
  const std::optional<Json> data = successData(result);
  switch (s.kind) {
    case Kind::kCreate: {
      const EventRow* event = appointment(after);
      const EventRow* saved = appointment(before);
      if (before.createReceipt == ReceiptState::kPending && saved) {
        // Saved before the fault: found by its link, the receipt completed
        // with its identifier, the one appointment the answer.
        outcome.repeat = "completed by its link";
        if (!data || !event || event->id != saved->id || data->value("eventId", "") != saved->id)
          broken("a pending receipt with its appointment answered " + result.out);
        if (after.createReceipt != ReceiptState::kConfirmed || after.receiptEventId != saved->id)
          broken("the pending receipt was not completed with its appointment");
      } else if (before.createReceipt == ReceiptState::kPending) {
        outcome.repeat = "outcome unknown";
        outcome.figure = "create: a pending receipt without its appointment makes the repetition \"outcome unknown\"";
        if (result.out != failure(kOutcomeUnknown)) broken("a pending receipt answered " + result.out);
        if (event) broken("the store was changed");
        if (after.createReceipt != ReceiptState::kPending) broken("the pending receipt was changed");
      } else if (!data || !event || data->value("eventId", "") != event->id) {
        broken("not answered with the appointment: " + result.out);
      } else if (before.createReceipt == ReceiptState::kConfirmed) {
        outcome.repeat = "same appointment";
        if (event->id != before.receiptEventId) broken("answered with another appointment");
      } else {
        outcome.repeat = "created";
      }
      break;
    }
    case Kind::kAppend: {
      const std::string appended = kOldNotes + "\n\n" + kDescription;
      if (before.notesReceipt && before.notes != appended) {
        outcome.repeat = "outcome unknown";
        outcome.figure = "appendNotes: a notes receipt without the append makes the repetition \"outcome unknown\"";
        if (result.out != failure(kNotesUnknown)) broken("a receipt without the append answered " + result.out);
        if (after.notes != before.notes) broken("the notes were changed");
      } else if (!data || data->value("eventId", "") != s.eventId || after.notes != appended) {
        broken("not answered with the appended notes: " + result.out);
      } else {
        outcome.repeat = before.notesReceipt ? "already appended" : "appended";
      }
      break;
    }
    case Kind::kConfigure: {
      const bool selected = after.selection && after.selection->calendarIds == std::vector<std::string>{s.calendarId};
      const auto target = std::find_if(after.calendars.begin(), after.calendars.end(), [&](const CalendarRow& c) {
        return after.selection && c.id == after.selection->targetId;
      });
      if (!data || !selected || target == after.calendars.end() || target->sourceId != s.sourceId ||
          !target->writable) {
        broken("not configured: " + result.out);
        break;
      }
      const int extra = workCalendars(after) - std::max(s.workCalendars, 1);
      // After a full sync no fault may make configure pass over the work
      // calendar: the faulted run fails before it creates anything.
      if (!s.storedId.empty() && (extra != 0 || target->id != s.storedId)) {
        broken("after a full sync, the work calendar was not taken back");
        break;
      }
      if (extra == 0) {
        outcome.repeat = "configured";
      } else if (extra == 1) {
        outcome.repeat = "configured, one more work calendar";
        // A selection that was there but taken for none: the run made a new
        // work calendar and selected it.
        const bool readNoPrevious =
            !s.workCalendar.empty() && before.selection && before.selection->targetId != s.workCalendar;
        if (readNoPrevious) broken("a selection that could not be read was taken for none");
        outcome.figure = "configure: a failed configure left its new work calendar";
      } else {
        broken(std::to_string(extra) + " more work calendars");
      }
      break;
    }
    case Kind::kStatus:
      outcome.repeat = "configured";
      if (!data || *data != Json{{"authorized", true}, {"configured", true}}) broken("status answered " + result.out);
      break;
  }
}

Outcome tryPoint(const Scenario& s, const Point& point, bool kill, const fs::path& work) {
  copyState(s.start, work);
  const std::string log = work.string() + ".trace";
  // Only the one call is stopped at where strace can filter by seccomp; its
  // signal injection needs every call stopped at.
  std::vector<std::string> args = {"-f", "-qq", "-o", log, "-e", "trace=" + point.call, "-e",
                                   "inject=" + point.call + ":" + (kill ? "signal=KILL" : "error=EIO") +
                                       ":when=" + std::to_string(point.occurrence)};
  if (!kill) args.insert(args.begin(), "--seccomp-bpf");
  const ChildResult faulted = runBridge(work, s.request, args);
  Outcome outcome;
  outcome.faulted = label(faulted);
  if (faulted.timedOut) outcome.broken.push_back("the faulted run did not end");
  // A sweep whose faults never happen would pass on anything.
  const bool injected = kill ? faulted.signal == SIGKILL
                             : orbelix::testing::readFile(log).find("(INJECTED)") != std::string::npos;
  if (!injected) outcome.broken.push_back("the fault was not injected");
  // The reply is decided before it is written; only the status can still
  // tell of it.
  if (point.toOutput && !kill && (faulted.exitCode != 1 || !faulted.out.empty()))
    outcome.broken.push_back("a reply that could not be written: exit status " + std::to_string(faulted.exitCode) +
                             ", output " + faulted.out);
  const State before = inspect(s, work);
  checkFaulted(s, faulted, before, outcome);
  const ChildResult repeated = runBridge(work, s.request);
  checkRepeat(s, before, repeated, inspect(s, work), outcome);
  return outcome;
}

// ---- The sweep

struct Task {
  const Scenario* scenario;
  Point point;
  bool kill;
  Outcome outcome;
};

void runAll(std::vector<Task>& tasks, const fs::path& root, unsigned jobs) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < jobs; ++w) {
    workers.emplace_back([&, w] {
      const fs::path work = root / ("w" + std::to_string(w));
      for (std::size_t i; (i = next++) < tasks.size();) {
        Task& task = tasks[i];
        task.outcome = tryPoint(*task.scenario, task.point, task.kill, work);
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

std::string findStrace() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-j" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (bridge.empty()) {
      bridge = fs::absolute(arg).string();
    } else {
      std::fprintf(stderr, "usage: %s BRIDGE [-j JOBS]\n", argv[0]);
      return 2;
    }
  }
  strace = findStrace();
  if (bridge.empty() || strace.empty()) {
    std::fprintf(stderr, "usage: %s BRIDGE [-j JOBS] (strace on PATH)\n", argv[0]);
    return 2;
  }

  orbelix::testing::TempDir root;
  std::vector<Scenario> scenarios;
  scenarios.push_back(prepare(root.path(), "create", Kind::kCreate, true));
  scenarios.push_back(prepare(root.path(), "appendNotes", Kind::kAppend, true));
  scenarios.push_back(prepare(root.path(), "appendNotes-moved", Kind::kAppend, true, true));
  scenarios.push_back(prepare(root.path(), "configure-first", Kind::kConfigure, false));
  scenarios.push_back(prepare(root.path(), "configure-again", Kind::kConfigure, true));
  scenarios.push_back(prepare(root.path(), "configure-synced", Kind::kConfigure, true, true));
  scenarios.push_back(prepare(root.path(), "status", Kind::kStatus, true));

  std::vector<Task> tasks;
  std::map<std::string, std::map<std::string, int>> callsOf;
  for (const auto& s : scenarios) {
    for (const Point& point : listPoints(s, fs::path(root.path()) / "list")) {
      ++callsOf[s.name][point.call];
      for (bool kill : {false, true}) tasks.push_back({&s, point, kill, {}});
    }
  }
  runAll(tasks, root.path(), jobs);

  // The table: per scenario and fault, how the faulted run and then the
  // repetition ended.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, int> rows;
  std::map<std::string, int> figures;
  int brokenPoints = 0;
  for (const auto& task : tasks) {
    const Outcome& o = task.outcome;
    const std::string fault = std::string(task.kill ? "kill" : "EIO") + (task.point.toOutput ? " out" : "");
    ++rows[{task.scenario->name, fault, o.faulted, o.broken.empty() ? o.repeat : "BROKEN"}];
    if (!o.figure.empty()) ++figures[o.figure];
    if (!o.broken.empty()) ++brokenPoints;
  }
  std::printf("fault sweep: %zu runs (each file and store call and each write of the reply failed, then killed at;"
              " \"out\": standard output)\n",
              tasks.size());
  for (const auto& [name, calls] : callsOf) {
    std::printf("  %s, calls:", name.c_str());
    for (const auto& [call, count] : calls) std::printf(" %s %d", call.c_str(), count);
    std::printf("\n");
  }
  std::printf("  %-18s %-8s %-38s %-36s %5s\n", "request", "fault", "faulted run", "repetition", "runs");
  for (const auto& [key, count] : rows) {
    const auto& [name, fault, faulted, repeat] = key;
    std::printf("  %-18s %-8s %-38s %-36s %5d\n", name.c_str(), fault.c_str(), faulted.c_str(), repeat.c_str(), count);
  }
  std::printf("  kept on purpose:\n");
  for (const auto& [figure, count] : figures) std::printf("    %5d  %s\n", count, figure.c_str());
  for (const auto& task : tasks) {
    for (const auto& b : task.outcome.broken)
      std::printf("BROKEN %s, %s #%d%s, %s: %s\n", task.scenario->name.c_str(), task.point.call.c_str(),
                  task.point.occurrence, task.point.toOutput ? " (standard output)" : "", task.kill ? "kill" : "EIO",
                  b.c_str());
  }
  std::printf("fault sweep: %s (%d of %zu runs broke a guarantee)\n", brokenPoints ? "FAILED" : "ok", brokenPoints,
              tasks.size());
  return brokenPoints ? 1 : 0;
}

// One run of the kit as the cases see it: the helpers started as children of
// this process (with ORBELIX_DIAGNOSTICS=1, their stderr kept for the case),
// each timed from its start to its exit; the floor timed beside them; the
// kit's calendars made and recorded in the ledger at once; and what one case
// leaves for the next (the binding directory, the work calendar, the
// appointment).
#pragma once

#include <time.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar_fixture.h"
#include "ledger.h"
#include "progress.h"
#include "report.h"
#include "runner.h"

namespace orbelix::verify {

// Thrown by a check: the case failed, the message is what was observed.
struct CaseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Thrown when the case cannot be played here: the message is why.
struct CaseSkip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What one helper process did.
struct HelperRun {
  std::string out;
  std::string err;
  int exitCode = -1;
  double wallMs = 0;
};

// An appointment that "create" made, for the cases after it.
struct Appointment {
  std::string commandId;
  std::string request;  // the create request, byte for byte
  std::string reply;
  std::string eventId;
  std::string title;
  Millis start = 0;
  Millis end = 0;
};

class Session {
 public:
  Session(const RunOptions& options, CalendarFixture& fixture, Progress& progress, Ledger& ledger);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const RunOptions& options;
  CalendarFixture& fixture;
  Progress& progress;
  Ledger& ledger;

  bool onStandIns() const { return fixture.backend() == "stand-ins"; }

  // The case whose requests and diagnostics are being collected.
  void beginCase(CaseResult& result) { current_ = &result; }
  void endCase() { current_ = nullptr; }

  // calendar-bridge with this request on stdin and `bindingDir` (the run's
  // own when empty) as its argument. A run that does not end within
  // `timeoutMs` (the request bound when 0) is killed and fails the case,
  // naming what it waited for.
  HelperRun bridge(const std::string& label, const std::string& request, const std::string& bindingDir = "",
                   int timeoutMs = 0);
  // verify-floor with these arguments; its one line of output. Its wall time
  // goes beside the helper's for `action`. A failure fails the case.
  std::string floor(const std::string& action, const std::vector<std::string>& args);
  // Any other program the case times (a monitor-agent session).
  void recordRequest(const std::string& program, const std::string& label, double wallMs, int exitCode);
  void addDiagnostics(const std::string& text);

  // Once per run, before the kit makes anything: the fixture's access,
  // the calendars an earlier run left (removed by identifier), and the
  // calendars present now.
  void prepareStore();
  bool storePrepared() const { return prepared_; }
  int leftByEarlierRun() const { return leftByEarlierRun_; }
  int presentBefore() const { return presentBefore_; }
  std::vector<std::string> startNotes;  // what the start's clearing did not do, and why
  // Whether a calendar titled "Orbelix" was there before the run.
  bool userHasOrbelixCalendar() const { return userHasOrbelix_; }

  // A calendar of the kit's own in `source`, recorded in the ledger at once.
  std::string createKitCalendar(const std::string& title, const std::string& purpose);
  // The identifiers of every calendar the store has now.
  std::set<std::string> calendarIds();
  // Records every calendar "Orbelix" of the chosen source present now and
  // not in `beforeRequest` (what a helper made); returns them.
  std::vector<std::string> recordNewCalendars(const std::set<std::string>& beforeRequest, const std::string& purpose);

  // Waits, polling, until `ready` holds, at most `timeoutMs`; then fails the
  // case naming `what`. Returns the time it took.
  template <typename F>
  double waitFor(const std::string& what, int timeoutMs, F ready);

  std::vector<ActionTiming> timings() const;

  // A fresh temporary directory (removed at the end of the run).
  std::string temporaryDirectory();

  // Left by one case for the next.
  std::string bindingDir;  // the run's binding directory, a temporary one
  std::string sourceId;    // the source the kit works in
  bool sourceIsICloud = false;
  std::map<std::string, std::string> calendars;  // "A", "B", "floor", "read-only" -> identifier
  std::string workCalendarId;
  Millis day = 0;  // midnight UTC of the day the snapshot fixtures are on
  std::optional<Appointment> appointment;
  std::string notesRequest;  // the appendNotes request that appended to it
  std::string storedNotes;   // its notes as the store showed them after
  std::string floorEventId;

 private:
  CaseResult* current_ = nullptr;
  bool prepared_ = false;
  int leftByEarlierRun_ = 0;
  int presentBefore_ = 0;
  bool userHasOrbelix_ = false;
  std::map<std::string, ActionTiming> timings_;
  std::vector<std::string> temporaries_;
};

double elapsedMsSince(long long startNs);
long long nowNs();

template <typename F>
double Session::waitFor(const std::string& what, int timeoutMs, F ready) {
  const long long start = nowNs();
  for (;;) {
    if (ready()) return elapsedMsSince(start);
    if (elapsedMsSince(start) > timeoutMs)
      throw CaseFailure("waited " + std::to_string(timeoutMs) + " ms for " + what + ", in vain");
    if (options.interrupted && options.interrupted->load())
      throw CaseFailure("interrupted while waiting for " + what);
    struct timespec slice {0, 20'000'000};
    nanosleep(&slice, nullptr);
  }
}

}  // namespace orbelix::verify

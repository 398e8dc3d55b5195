// The kit's case table: the calendar and monitor cases, one table for every
// backend. A case plays against the real helpers and judges what the system
// shows afterwards (the event read back through the fixture, the calendar
// gone, the process's exit), not the helper's reply alone. A case that
// cannot be played on a backend names why; a case for a person carries the
// instruction instead of a check.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session.h"

namespace orbelix::verify {

struct Case {
  std::string name;      // "calendar.create"
  std::string area;      // "calendar" or "monitor"
  std::string expected;  // what must hold
  // Where the backends differ: what holds on the stand-ins instead ("" the same).
  std::string expectedOnStandIns;
  // Why the case cannot be played on that backend ("" it can).
  std::string notOnStandIns;
  std::string notOnEventKit;
  // A case for a person: the instruction shown (then `play` is not called).
  std::string manual;
  // Plays the case; returns what was observed. Throws CaseFailure (failed)
  // or CaseSkip (cannot be played here, with the reason).
  std::function<std::string(Session&)> play;

  const std::string& expectedOn(bool standIns) const {
    return standIns && !expectedOnStandIns.empty() ? expectedOnStandIns : expected;
  }
  const std::string& notOn(bool standIns) const { return standIns ? notOnStandIns : notOnEventKit; }
};

// The table, in the order the cases run: monitorCases() (monitor_cases.cpp),
// calendarCases() (calendar_cases.cpp), then inputCases() (input_cases.h).
const std::vector<Case>& caseTable();
std::vector<Case> monitorCases();
std::vector<Case> calendarCases();

// The calendars a run makes and then removes, for the dry run.
struct PlannedCalendar {
  std::string title;
  std::string madeBy;  // "the kit" or "calendar-bridge's configure"
  std::string purpose;
};
std::vector<PlannedCalendar> plannedCalendars(bool standIns);

}  // namespace orbelix::verify

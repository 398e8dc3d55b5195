// The kit's own way into the calendar store, beside calendar-bridge and
// independent of it: the kit sets up its calendars and events through here
// and reads back what a helper wrote, so that a case judges what the store
// shows, not what the helper replied. On a Mac it is EventKit
// (calendar_fixture_macos.mm); elsewhere the stand-in's SQLite database
// (calendar_fixture_standin.cpp, docs/stand-ins.md), the one the helpers
// started by the kit open.
//
// The fixture never removes or changes anything it is not told to by
// identifier; the kit names only calendars it created (verify/ledger.h).
// Every read shows what the store holds at that moment, changes saved by
// other processes (the helpers) included: an implementation that keeps its
// connection open refreshes it before it reads.
// Errors of the store are thrown as FixtureError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelix::verify {

// Whole milliseconds since 1970-01-01T00:00:00Z, as the helpers count.
using Millis = std::int64_t;

struct FixtureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The store's source types (EKSourceType): 0 local, 1 Exchange, 2 CalDAV,
// 3 MobileMe, 4 subscribed, 5 birthdays.
enum FixtureSourceType : int {
  kFixtureLocal = 0,
  kFixtureExchange = 1,
  kFixtureCalDAV = 2,
  kFixtureMobileMe = 3,
  kFixtureSubscribed = 4,
  kFixtureBirthdays = 5,
};

struct FixtureSource {
  std::string id;        // sourceIdentifier
  int type = kFixtureLocal;
  bool icloud = false;   // CalDAV titled exactly "iCloud": the helper's other allowed source
};

struct FixtureCalendar {
  std::string id;        // calendarIdentifier
  std::string title;     // the kit prints only its own calendars' titles
  std::string sourceId;
  int sourceType = kFixtureLocal;
  bool icloud = false;   // its source is the iCloud one
  bool writable = true;  // allowsContentModifications
};

// The kinds of fixture event the snapshot cases need.
enum class FixtureKind {
  kBusy,        // availability busy, status none
  kFree,        // availability free (where the calendar supports availability)
  kTentative,   // availability tentative
  kAllDay,      // an all-day event over the day that holds `start`
  kRepeating,   // `repeatCount` occurrences, `repeatDays` days apart
  kDeclined,    // an invitation the user declined
  kCancelled,   // status cancelled
};

struct NewFixtureEvent {
  FixtureKind kind = FixtureKind::kBusy;
  std::string calendarId;
  std::string title;
  Millis start = 0;
  Millis end = 0;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  int repeatDays = 0;    // kRepeating only
  int repeatCount = 0;   // kRepeating only
};

// What making a fixture event gave: its identifier, or the reason the store
// cannot set up such an event (EventKit cannot make a declined invitation
// or set a status): then the case that needs it is skipped with that reason.
struct FixtureEventResult {
  std::string id;
  std::string cannotSetUp;
};

// An event as the store shows it (a repeating one: its first occurrence).
struct FixtureEvent {
  std::string id;        // eventIdentifier
  std::string calendarId;
  std::optional<std::string> title;
  Millis start = 0;
  Millis end = 0;
  std::optional<std::string> url;    // the URL's absolute string
  std::optional<std::string> notes;
  int status = 0;        // EKEventStatus: 0 none, 1 confirmed, 2 tentative, 3 cancelled
  int availability = 0;  // EKEventAvailability: -1 not supported, 0 busy, 1 free, 2 tentative, 3 unavailable
  bool allDay = false;
};

// A read-only calendar of an allowed source that the kit may name in a
// request the helper must refuse before it writes, or the reason there is
// none. `createdByKit`: the fixture made it (the stand-in can), so the kit
// records it in its ledger and removes it; otherwise it is the user's and is
// only ever read.
struct ReadOnlyOffer {
  std::optional<std::string> calendarId;
  bool createdByKit = false;
  std::string reason;  // why none, when calendarId is empty
};

struct CalendarFixture {
  virtual ~CalendarFixture() = default;

  // The platform's fixture: EventKit on a Mac, the stand-in database
  // (ORBELIX_CALENDAR_DB, as the helpers find it) elsewhere. Opens nothing
  // before the first call.
  static std::unique_ptr<CalendarFixture> Create();

  // Which backend this is, for the case table ("eventkit", "stand-ins").
  // Opens nothing: the dry run asks it.
  virtual std::string backend() const = 0;

  // The authorization status for events (0 to 4), read without asking.
  virtual int authorizationStatus() = 0;
  // Gives the fixture itself access where that needs no person (the
  // stand-in: nothing to do); on a Mac, full access for the kit's own
  // process, asked once (the host application is the responsible process,
  // so this is the same grant the helpers use). True when granted.
  virtual bool requestAccess(Millis timeoutMs) = 0;

  // All sources and all event calendars, in the store's order.
  virtual std::vector<FixtureSource> sources() = 0;
  virtual std::vector<FixtureCalendar> calendars() = 0;
  virtual std::optional<FixtureCalendar> calendarWithIdentifier(const std::string& id) = 0;

  // A new, writable event calendar with this title in this source, saved and
  // committed at once; returns its identifier, which the caller writes to its
  // ledger before anything else.
  virtual std::string createCalendar(const std::string& title, const std::string& sourceId) = 0;
  // Removes the calendar with this identifier and its events, committed at
  // once. False when there is no such calendar (already gone).
  virtual bool removeCalendar(const std::string& id) = 0;
  // A read-only calendar of an allowed source in `sourceId` (see ReadOnlyOffer).
  // A calendar it creates carries `title`.
  virtual ReadOnlyOffer offerReadOnlyCalendar(const std::string& title, const std::string& sourceId) = 0;

  // Makes one fixture event, saved and committed at once.
  virtual FixtureEventResult createEvent(const NewFixtureEvent& planned) = 0;
  // The event with this identifier, or none.
  virtual std::optional<FixtureEvent> eventWithIdentifier(const std::string& id) = 0;
  // The events (occurrences) of these calendars overlapping [start, end],
  // events that only touch it included, in the store's order.
  virtual std::vector<FixtureEvent> eventsInRange(const std::vector<std::string>& calendarIds, Millis start,
                                                  Millis end) = 0;
  // The events of eventsInRange whose URL's absolute string is `url`, byte
  // for byte: how the kit finds a helper's appointment by its command link.
  virtual std::vector<FixtureEvent> eventsWithURL(const std::string& url, const std::vector<std::string>& calendarIds,
                                                  Millis start, Millis end) = 0;
  // Moves the event to another calendar (as a person dragging it in
  // Calendar would) and returns its identifier afterwards, which the store
  // may have changed.
  virtual std::string moveEvent(const std::string& eventId, const std::string& calendarId) = 0;
};

}  // namespace orbelix::verify

// The calendar store: everything the helper needs of the user's calendar
// database, in the helper's own terms. On macOS it is backed by EventKit; on
// other systems by a SQLite stand-in (calendar_store_standin.cpp).
//
// Errors reported by the store (a refused save, an unreadable database, an
// error answer to an access request) are thrown as StoreError and reach the
// reply as the generic failure message.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelix::calendar {

// A point in time: whole milliseconds since 1970-01-01T00:00:00Z.
using Millis = std::int64_t;

// The message is the store's own text with identifiers and paths, never
// calendar content. `domain` and `code` name the error underneath, when
// there is one ("sqlite" and its extended result code, "errno", an NSError's
// domain and code, "NSException"), for the diagnostics.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
  StoreError(const std::string& what, std::string errorDomain, long long errorCode)
      : std::runtime_error(what), domain(std::move(errorDomain)), code(errorCode) {}
  std::string domain;
  long long code = 0;
};

enum SourceType : int {
  kSourceLocal = 0,
  kSourceExchange = 1,
  kSourceCalDAV = 2,
  kSourceMobileMe = 3,
  kSourceSubscribed = 4,
  kSourceBirthdays = 5,
};

// Authorization status for events, as the platform reports it.
enum AuthorizationStatus : int {
  kAuthorizationNotDetermined = 0,
  kAuthorizationRestricted = 1,
  kAuthorizationDenied = 2,
  kAuthorizationFullAccess = 3,
  kAuthorizationWriteOnly = 4,
};

enum EventStatus : int { kStatusNone = 0, kStatusConfirmed = 1, kStatusTentative = 2, kStatusCancelled = 3 };

enum EventAvailability : int {
  kAvailabilityNotSupported = -1,
  kAvailabilityBusy = 0,
  kAvailabilityFree = 1,
  kAvailabilityTentative = 2,
  kAvailabilityUnavailable = 3,
};

struct Source {
  std::string id;     // sourceIdentifier
  std::string title;
  int type = kSourceLocal;
};

struct Calendar {
  std::string id;     // calendarIdentifier
  std::string title;
  Source source;
  bool writable = true;  // allowsContentModifications
};

struct Event {
  std::string id;          // eventIdentifier; empty until saved (and when the store gives none)
  std::string calendarId;  // the calendar the event is in
  std::optional<std::string> title;
  Millis start = 0;
  Millis end = 0;
  std::optional<std::string> url;    // absolute string of the URL
  std::optional<std::string> notes;
  int status = kStatusNone;
  int availability = kAvailabilityBusy;
};

// One occurrence as the busy check needs it: its times, status and
// availability, with no identifiers or texts copied.
struct Occurrence {
  Millis start = 0;
  Millis end = 0;
  int status = kStatusNone;
  int availability = kAvailabilityBusy;
};

// The completion of an access request: granted, or an error (then `granted`
// is meaningless). Called exactly once, on a thread of the store's own.
using AccessCompletion = std::function<void(bool granted, std::exception_ptr error)>;

struct CalendarStore {
  virtual ~CalendarStore() = default;

  // The platform's store. Cheap: nothing is opened before the first call.
  static std::unique_ptr<CalendarStore> Create();

  // Authorization status for events (an AuthorizationStatus value).
  virtual int authorizationStatus() = 0;
  // Asks for full access to events; the answer arrives on another thread.
  virtual void requestAccess(AccessCompletion completion) = 0;
  virtual void refreshSourcesIfNecessary() = 0;

  // All sources, in the store's order.
  virtual std::vector<Source> sources() = 0;
  // All event calendars, in the store's order.
  virtual std::vector<Calendar> calendars() = 0;
  virtual std::optional<Calendar> calendarWithIdentifier(const std::string& id) = 0;
  // Creates an event calendar with this title in this source, saved and
  // committed at once.
  virtual Calendar createCalendar(const std::string& title, const Source& source) = 0;

  // Every event, and every occurrence of a repeating event, of these
  // calendars that overlaps [start, end] (events that only touch it
  // included), in the store's order.
  virtual std::vector<Event> eventsInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) = 0;
  // The occurrences of eventsInRange, in the same order, reduced to what the
  // busy check reads. A store may leave out occurrences that are cancelled or
  // free, which the busy check drops anyway.
  virtual std::vector<Occurrence> occurrencesInRange(Millis start, Millis end,
                                                     const std::vector<Calendar>& calendars) = 0;
  // The events of eventsInRange whose URL's absolute string is exactly
  // `url`: compared whole and byte for byte (no prefix, no other letter
  // case, no normalisation), in the same order; only these are converted.
  // Only the calendars' identifiers are read.
  virtual std::vector<Event> eventsWithURL(const std::string& url, Millis start, Millis end,
                                           const std::vector<Calendar>& calendars) = 0;
  // The event with this identifier (the first occurrence of a repeating
  // one), or none.
  virtual std::optional<Event> eventWithIdentifier(const std::string& id) = 0;
  // Saves the event (this occurrence only) and commits. An event with an
  // empty id is new: it is added to its calendar and receives its
  // identifier in event.id. Otherwise the stored event with that id takes
  // the given title, times, URL, notes and availability, and stays in its
  // calendar. event.status is never written (EventKit's is read-only): a
  // new event has kStatusNone, a stored one keeps its own.
  virtual void saveEvent(Event& event) = 0;
};

}  // namespace orbelix::calendar

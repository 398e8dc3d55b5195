// Direct access to a stand-in calendar database for tests: what another
// program editing the user's calendars would do (add sources, calendars and
// events, change settings, switch faults) and what a test inspects afterwards.
// Point ORBELIX_CALENDAR_DB at the same file when starting calendar-bridge.
//
// Opening a missing file creates and seeds it exactly as the store does.
// Every method runs one statement (or one transaction) at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar_store.h"

namespace orbelix::calendar {

class Database;

// One row of the events table.
struct EventRow {
  std::string id;  // empty in addEvent: a new identifier is issued
  std::string calendarId;
  std::optional<std::string> title;
  Millis start = 0;
  Millis end = 0;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  int status = kStatusNone;
  int availability = kAvailabilityBusy;
  std::optional<std::int64_t> repeatDays;
  std::optional<std::int64_t> repeatCount;
};

// One row of the calendars table.
struct CalendarRow {
  std::string id;
  std::string title;
  std::string sourceId;
  bool writable = true;
};

class StoreDb {
 public:
  explicit StoreDb(const std::string& path);
  ~StoreDb();

  // settings: "authorization", "access_answer", "access_delay_ms",
  // "new_calendar_writable".
  void setSetting(const std::string& key, const std::string& value);
  void clearSetting(const std::string& key);
  std::optional<std::string> setting(const std::string& key);

  // faults: "save_event", "save_calendar", "find_saved_event",
  // "crash_after_save_event", "notes_readback".
  void setFault(const std::string& operation);
  void clearFault(const std::string& operation);

  void addSource(const std::string& id, const std::string& title, int type);
  void deleteSource(const std::string& id);
  // The first source, by position, of this type (the seeded "On My Mac" for
  // kSourceLocal).
  std::string sourceOfType(int type);

  void addCalendar(const std::string& id, const std::string& title, const std::string& sourceId,
                   bool writable = true);
  void deleteCalendar(const std::string& id);
  void setCalendarWritable(const std::string& id, bool writable);
  // A full sync of the store: the calendar and its events under the new
  // identifier `to`, in one transaction (the two UPDATEs of the stand-ins'
  // page).
  void changeCalendarIdentifier(const std::string& id, const std::string& to);
  std::vector<CalendarRow> calendarsTitled(const std::string& title);
  std::vector<CalendarRow> allCalendars();
  // The seeded calendar "Calendar" (the first calendar so titled).
  std::string defaultCalendarId();

  // Adds the event at the end of the store's order and returns its id.
  std::string addEvent(EventRow row);
  // Rewrites every column of the event with row.id.
  void updateEvent(const EventRow& row);
  void setEventNotes(const std::string& id, const std::optional<std::string>& notes);
  void deleteEvent(const std::string& id);
  std::optional<EventRow> eventById(const std::string& id);
  // Every event, by position.
  std::vector<EventRow> allEvents();
  std::int64_t eventCount();

  // Runs SQL written by the test itself, for anything not covered above.
  void exec(const std::string& sql);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace orbelix::calendar

// An in-memory calendar store for unit tests: plain vectors that a test fills
// and inspects, a switch per failure, and a log of the calls made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar_store.h"

namespace orbelix::calendar {

struct FakeCalendarStore : CalendarStore {
  int status = kAuthorizationFullAccess;
  bool accessGranted = true;
  bool accessError = false;
  std::vector<Source> sourceList;
  std::vector<Calendar> calendarList;
  std::vector<Event> events;          // occurrences as the range query returns them
  bool failSaveEvent = false;
  bool failCreateCalendar = false;
  bool newCalendarsWritable = true;
  bool lookupFindsNothing = false;    // eventWithIdentifier gives none
  std::vector<std::string> calls;     // "refresh", "eventsInRange", "occurrencesInRange", "saveEvent:<id>", ...
  // The arguments of the last eventsWithURL call.
  struct URLSearch {
    std::string url;
    Millis start = 0, end = 0;
    std::vector<std::string> calendarIds;
  };
  std::optional<URLSearch> lastURLSearch;
  int nextId = 1;

  // Adds a source and returns it.
  Source& addSource(const std::string& id, const std::string& title, int type);
  // Adds a calendar in the source with that id and returns it.
  Calendar& addCalendar(const std::string& id, const std::string& title, const std::string& sourceId,
                        bool writable = true);
  Event* find(const std::string& id);

  int authorizationStatus() override;
  void requestAccess(AccessCompletion completion) override;
  void refreshSourcesIfNecessary() override;
  std::vector<Source> sources() override;
  std::vector<Calendar> calendars() override;
  std::optional<Calendar> calendarWithIdentifier(const std::string& id) override;
  Calendar createCalendar(const std::string& title, const Source& source) override;
  std::vector<Event> eventsInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) override;
  std::vector<Occurrence> occurrencesInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) override;
  std::vector<Event> eventsWithURL(const std::string& url, Millis start, Millis end,
                                   const std::vector<Calendar>& calendars) override;
  std::optional<Event> eventWithIdentifier(const std::string& id) override;
  void saveEvent(Event& event) override;
};

}  // namespace orbelix::calendar

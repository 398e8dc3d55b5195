// The floor: the least work on the calendar store that gives a request's
// answer, done by a bare process of the kit's own (verify-floor), so that
// the report can set each helper request's wall time beside what the store
// itself costs in the same run. On a Mac it is EventKit
// (store_floor_macos.mm); elsewhere the stand-in's SQLite database
// (store_floor_standin.cpp). Errors are thrown as std::runtime_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbelix::verify {

struct StoreFloor {
  virtual ~StoreFloor() = default;
  static std::unique_ptr<StoreFloor> Create();

  // The authorization status for events (what "status" reads).
  virtual int authorizationStatus() = 0;
  // The store's calendars whose identifiers are given, looked up, then one
  // range query over them (what "snapshot" asks); returns the number of
  // events (occurrences) it gave.
  virtual std::size_t rangeQuery(const std::vector<std::string>& calendarIds, std::int64_t startMs,
                                 std::int64_t endMs) = 0;
  // A new event with these values saved into the calendar and committed,
  // then looked up by its identifier (what "create" writes); returns the
  // identifier.
  virtual std::string saveEvent(const std::string& calendarId, const std::string& title, std::int64_t startMs,
                                std::int64_t endMs, const std::string& url) = 0;
  // The event looked up, its notes set and saved, looked up again (what
  // "appendNotes" writes).
  virtual void saveNotes(const std::string& eventId, const std::string& notes) = 0;
};

}  // namespace orbelix::verify

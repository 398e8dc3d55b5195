// The calendar store on systems without EventKit: a SQLite database shared by
// every helper process and by whatever plays another program editing the
// user's calendars (tests, demos). Its tables, settings and fault switches
// are described in store_database.h and in the stand-ins' documentation.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "calendar_store.h"
#include "store_database.h"

namespace orbelix::calendar {

namespace {

constexpr Millis kDayMs = 86'400'000;

// The whole second at or before the instant (toward the past for instants
// before 1970 too).
Millis earlierWholeSecond(Millis ms) { return ms - ((ms % 1000) + 1000) % 1000; }

// A whole decimal number in [low, high], or the fallback for anything else
// (absent, empty, signs, spaces, out of range).
std::int64_t settingNumber(const std::optional<std::string>& value, std::int64_t fallback, std::int64_t low,
                           std::int64_t high) {
  if (!value || value->empty()) return fallback;
  std::int64_t number = 0;
  const char* end = value->data() + value->size();
  auto [ptr, ec] = std::from_chars(value->data(), end, number);
  if (ec != std::errc() || ptr != end || (*value)[0] == '-' || number < low || number > high) return fallback;
  return number;
}

int storedStatus(Database& db) {
  return static_cast<int>(settingNumber(db.setting("authorization"), kAuthorizationNotDetermined,
                                        kAuthorizationNotDetermined, kAuthorizationWriteOnly));
}

void setStatus(Database& db, int status) {
  Statement(db,
            "INSERT INTO settings (key, value) VALUES ('authorization', ?1)"
            " ON CONFLICT (key) DO UPDATE SET value = excluded.value")
      .bind(1, std::to_string(status))
      .run();
}

// The columns every event query selects, in this order; `repeating` tells
// whether the row says it repeats as far as SQL compares values.
constexpr const char* kEventColumns =
    "e.position, e.id, e.calendar_id, e.title, e.start_ms, e.end_ms, e.url, e.notes,"
    " e.status, e.availability, e.repeat_days, e.repeat_count";

Event readEvent(const Statement& row) {
  Event event;
  event.id = row.text(1);
  event.calendarId = row.text(2);
  event.title = row.optionalText(3);
  event.start = row.integer(4);
  event.end = row.integer(5);
  event.url = row.optionalText(6);
  event.notes = row.optionalText(7);
  event.status = static_cast<int>(row.integer(8));
  event.availability = static_cast<int>(row.integer(9));
  return event;
}

// The columns of occurrencesInRange, all held by the covering index.
constexpr const char* kOccurrenceColumns =
    "e.position, e.start_ms, e.end_ms, e.status, e.availability, e.repeat_days, e.repeat_count";

Occurrence readOccurrence(const Statement& row) {
  return Occurrence{row.integer(1), row.integer(2), static_cast<int>(row.integer(3)),
                    static_cast<int>(row.integer(4))};
}

// The repetition of a row, in whole days and times, when both values are set
// and at least 1; otherwise the row occurs once.
struct Repetition {
  std::int64_t days = 0;
  std::int64_t count = 0;
};

// `column` holds repeat_days, the next one repeat_count.
std::optional<Repetition> readRepetition(const Statement& row, int column) {
  if (row.isNull(column) || row.isNull(column + 1)) return std::nullopt;
  Repetition repetition{row.integer(column), row.integer(column + 1)};
  if (repetition.days < 1 || repetition.count < 1) return std::nullopt;
  return repetition;
}

// What orders the results of a range query: the row's position, then the
// occurrence; `index` is where the event stands in the list as found. Kept
// apart from the events so that sorting moves only these.
struct OrderKey {
  std::int64_t position;
  std::int64_t occurrence;
  std::size_t index;
  bool operator<(const OrderKey& other) const {
    return std::tie(position, occurrence) < std::tie(other.position, other.occurrence);
  }
};

// Sorts the keys. Rows come per calendar in start order, which is mostly
// the store's order within the calendar too, so the keys usually form a few
// ascending runs (one per calendar queried): those are merged pairwise, in
// one pass per halving. Many runs are sorted outright.
void sortKeys(std::vector<OrderKey>& keys) {
  constexpr std::size_t kMostRunsToMerge = 64;
  std::vector<std::size_t> bounds{0};  // where each run starts, then the end
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] < keys[i - 1]) bounds.push_back(i);
    if (bounds.size() > kMostRunsToMerge) return std::sort(keys.begin(), keys.end());
  }
  bounds.push_back(keys.size());
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t run = 0; run + 1 < bounds.size(); run += 2) {
      if (run + 2 == bounds.size()) {  // the last run has no partner this time
        merged.push_back(bounds[run + 1]);
        break;
      }
      std::inplace_merge(keys.begin() + static_cast<std::ptrdiff_t>(bounds[run]),
                         keys.begin() + static_cast<std::ptrdiff_t>(bounds[run + 1]),
                         keys.begin() + static_cast<std::ptrdiff_t>(bounds[run + 2]));
      merged.push_back(bounds[run + 2]);
    }
    bounds = std::move(merged);
  }
}

// Puts the items in the order of their sorted keys, in place: each cycle of
// the permutation is followed once, moving every item once.
template <typename Item>
void permute(std::vector<Item>& events, std::vector<OrderKey>& sorted) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].index == i) continue;
    Item held = std::move(events[i]);
    std::size_t at = i;
    for (;;) {
      std::size_t from = sorted[at].index;
      sorted[at].index = at;  // done
      if (from == i) break;
      events[at] = std::move(events[from]);
      at = from;
    }
    events[at] = std::move(held);
  }
}

// Appends the occurrences of a repeating event that overlap [start, end].
// The first and last overlapping occurrence are computed, not searched for,
// in 128 bits so that no choice of stored values can overflow.
template <typename Item>
void expand(std::int64_t position, const Item& first, const Repetition& repetition, Millis start, Millis end,
            std::vector<Item>& out, std::vector<OrderKey>& keys) {
  using Wide = __int128;
  const Wide period = Wide(repetition.days) * kDayMs;
  // Occurrence k spans [first.start + k*period, first.end + k*period].
  Wide lowNumerator = Wide(start) - first.end;     // k*period >= start - first.end
  Wide highNumerator = Wide(end) - first.start;    // k*period <= end - first.start
  if (highNumerator < 0) return;
  Wide low = lowNumerator <= 0 ? 0 : (lowNumerator + period - 1) / period;
  Wide high = std::min<Wide>(highNumerator / period, Wide(repetition.count) - 1);
  for (Wide k = low; k <= high; ++k) {
    Wide s = first.start + k * period, e = first.end + k * period;
    if (s > LLONG_MAX || e > LLONG_MAX) break;
    Item occurrence = first;
    occurrence.start = static_cast<Millis>(s);
    occurrence.end = static_cast<Millis>(e);
    out.push_back(std::move(occurrence));
    keys.push_back({position, static_cast<std::int64_t>(k), keys.size()});
  }
}

// The items of a range query, in the store's order: `columns` start with the
// position and hold repeat_days and repeat_count at `repeatColumn`; `filter`
// narrows both scans further (" AND ..."), and may name parameter ?9, which
// takes `extra` when that is given; `read` makes an item of a row.
// Two index range scans per calendar: single events by start, from the
// earliest start that can still overlap (range start minus the calendar's
// longest event, read from its index) to the range end; and the repeating
// events that start before the range end, expanded here. All of it is read in
// one read transaction: one consistent view of the store, locked once.
template <typename Item, typename Read>
std::vector<Item> collect(Database& db, Millis start, Millis end, const std::vector<Calendar>& calendars,
                          const char* columns, int repeatColumn, const char* filter, Read read,
                          const std::optional<std::string>& extra = std::nullopt) {
  std::vector<Item> found;
  std::vector<OrderKey> keys;
  Transaction transaction(db, "BEGIN");
  std::set<std::string> seen;
  // Whether the calendar exists for the store (its source too), and its
  // longest event.
  Statement longest(db,
                    "SELECT EXISTS (SELECT 1 FROM calendars c JOIN sources s ON s.id = c.source_id WHERE c.id = ?1),"
                    " (SELECT max(end_ms - start_ms) FROM events WHERE calendar_id = ?1)");
  // The indexes are named: without statistics the planner would take the
  // covering index for the repeating events too, and read every event of
  // the calendar that starts before the range end.
  Statement single(db, (std::string("SELECT ") + columns +
                        " FROM events e INDEXED BY events_calendar_busy"
                        " WHERE e.calendar_id = ?1 AND e.start_ms >= ?2 AND e.start_ms <= ?3"
                        " AND e.end_ms >= ?4" + filter)
                           .c_str());
  Statement repeating(db, (std::string("SELECT ") + columns +
                           " FROM events e INDEXED BY events_repeating WHERE e.calendar_id = ?1 AND e.repeat_days >= 1"
                           " AND e.repeat_count >= 1 AND e.start_ms <= ?2" + filter)
                              .c_str());
  for (const auto& calendar : calendars) {
    if (!seen.insert(calendar.id).second) continue;

    longest.reset();
    longest.bind(1, calendar.id);
    if (!longest.step() || longest.integer(0) == 0 || longest.isNull(1)) continue;  // missing, or no events
    Millis earliest = LLONG_MIN;
    if (longest.columnType(1) == SQLITE_INTEGER) {
      __int128 bound = __int128(start) - longest.integer(1);
      earliest = bound < LLONG_MIN ? LLONG_MIN : bound > LLONG_MAX ? LLONG_MAX : static_cast<Millis>(bound);
    }

    single.reset();
    single.bind(1, calendar.id).bind(2, earliest).bind(3, end).bind(4, start);
    if (extra) single.bind(9, *extra);
    while (single.step())
      if (!readRepetition(single, repeatColumn)) {
        keys.push_back({single.integer(0), 0, found.size()});
        found.push_back(read(single));
      }

    repeating.reset();
    repeating.bind(1, calendar.id).bind(2, end);
    if (extra) repeating.bind(9, *extra);
    while (repeating.step())
      if (auto repetition = readRepetition(repeating, repeatColumn))
        expand(repeating.integer(0), read(repeating), *repetition, start, end, found, keys);
  }
  transaction.commit();
  // Rows come in start order per calendar; put them in the store's order
  // unless they already are.
  if (!std::is_sorted(keys.begin(), keys.end())) {
    sortKeys(keys);
    permute(found, keys);
  }
  return found;
}

class StandInStore final : public CalendarStore {
 public:
  int authorizationStatus() override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    return storedStatus(*db);
  }

  void requestAccess(AccessCompletion completion) override {
    std::shared_ptr<Database> db;
    int status = kAuthorizationNotDetermined;
    bool grant = true, error = false;
    std::int64_t delayMs = 0;
    std::exception_ptr failure;
    try {
      db = database();
      std::lock_guard lock(db->mutex());
      status = storedStatus(*db);
      std::string answer = db->setting("access_answer").value_or("grant");
      grant = answer != "deny";
      error = answer == "error";
      delayMs = settingNumber(db->setting("access_delay_ms"), 0, 0, LLONG_MAX / 1'000'000);
    } catch (...) {
      failure = std::current_exception();
    }
    // The answer arrives on a thread of its own, which keeps the connection
    // alive for as long as it needs it.
    std::thread([=] {
      if (failure) return completion(false, failure);
      if (status == kAuthorizationFullAccess) return completion(true, nullptr);
      if (status == kAuthorizationRestricted || status == kAuthorizationDenied) return completion(false, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (error) return completion(false, std::make_exception_ptr(StoreError("calendar store: access request failed")));
      try {
        std::lock_guard lock(db->mutex());
        setStatus(*db, grant ? kAuthorizationFullAccess : kAuthorizationDenied);
      } catch (...) {
        return completion(false, std::current_exception());
      }
      completion(grant, nullptr);
    }).detach();
  }

  void refreshSourcesIfNecessary() override { database(); }

  std::vector<Source> sources() override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    Statement query(*db, "SELECT id, title, type FROM sources ORDER BY position");
    std::vector<Source> out;
    while (query.step()) out.push_back(Source{query.text(0), query.text(1), static_cast<int>(query.integer(2))});
    return out;
  }

  std::vector<Calendar> calendars() override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    Statement query(*db, (std::string(kCalendarQuery) + " ORDER BY c.position").c_str());
    std::vector<Calendar> out;
    while (query.step()) out.push_back(readCalendar(query));
    return out;
  }

  std::optional<Calendar> calendarWithIdentifier(const std::string& id) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    Statement query(*db, (std::string(kCalendarQuery) + " WHERE c.id = ?1").c_str());
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return readCalendar(query);
  }

  Calendar createCalendar(const std::string& title, const Source& source) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    Transaction transaction(*db);
    if (db->faultOn("save_calendar")) throw StoreError("calendar store: saving the calendar failed (fault)");
    Statement find(*db, "SELECT id, title, type FROM sources WHERE id = ?1");
    find.bind(1, source.id);
    // A calendar in a missing source would not exist for the store: refuse
    // it rather than report a calendar that no lookup can find.
    if (!find.step()) throw StoreError("calendar store: no source " + source.id);
    Calendar calendar{newIdentifier(), title, Source{find.text(0), find.text(1), static_cast<int>(find.integer(2))},
                      db->setting("new_calendar_writable") != "0"};
    Statement(*db, "INSERT INTO calendars (id, title, source_id, writable) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, calendar.id)
        .bind(2, calendar.title)
        .bind(3, calendar.source.id)
        .bind(4, std::int64_t{calendar.writable ? 1 : 0})
        .run();
    transaction.commit();
    return calendar;
  }

  std::vector<Event> eventsInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    return collect<Event>(*db, start, end, calendars, kEventColumns, 10, "", readEvent);
  }

  // The plan of eventsInRange, reading only the times, status and
  // availability (all in the covering index, so no table row is visited).
  // Cancelled and free rows are left out in SQL already; the busy check
  // repeats its own exact tests on what remains.
  std::vector<Occurrence> occurrencesInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    return collect<Occurrence>(*db, start, end, calendars, kOccurrenceColumns, 5,
                               " AND e.status != 3 AND e.availability != 1", readOccurrence);
  }

  // `=` on the url column compares bytes (its collation is BINARY): whole,
  // exact, case-sensitive.
  std::vector<Event> eventsWithURL(const std::string& url, Millis start, Millis end,
                                   const std::vector<Calendar>& calendars) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    return collect<Event>(*db, start, end, calendars, kEventColumns, 10, " AND e.url = ?9", readEvent, url);
  }

  std::optional<Event> eventWithIdentifier(const std::string& id) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    if (saved_.count(id) && db->faultOn("find_saved_event")) return std::nullopt;
    Statement query(*db, kVisibleEvent);
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return readEvent(query);
  }

  void saveEvent(Event& event) override {
    auto db = database();
    std::lock_guard lock(db->mutex());
    Transaction transaction(*db);
    if (db->faultOn("save_event")) throw StoreError("calendar store: saving the event failed (fault)");
    std::optional<std::string> notes = event.notes;
    if (notes && db->faultOn("notes_readback")) *notes += ' ';
    bool crash = db->faultOn("crash_after_save_event");

    std::string calendarId = event.calendarId;
    if (!event.id.empty()) {
      Statement find(*db, kVisibleEvent);
      find.bind(1, event.id);
      if (!find.step()) throw StoreError("calendar store: no event " + event.id);
      calendarId = find.text(2);
    }
    Statement calendar(*db,
                       "SELECT c.writable, s.type FROM calendars c JOIN sources s ON s.id = c.source_id WHERE c.id = ?1");
    calendar.bind(1, calendarId);
    if (!calendar.step()) throw StoreError("calendar store: no calendar " + calendarId);
    if (calendar.integer(0) == 0) throw StoreError("calendar store: calendar " + calendarId + " is read-only");
    // A CalDAV server (iCloud's among them) keeps date-times in whole
    // seconds: what a sync brings back of a time with a fraction is the
    // earlier whole second. Its calendars here keep them so at once.
    const bool wholeSeconds = calendar.integer(1) == kSourceCalDAV;
    const Millis start = wholeSeconds ? earlierWholeSecond(event.start) : event.start;
    const Millis end = wholeSeconds ? earlierWholeSecond(event.end) : event.end;

    // Only what EventKit lets a client set is written: the status is the
    // store's (EventKit's is read-only, "none" on a new event), an existing
    // event stays in its calendar, and the identifier is issued here.
    std::string id = event.id.empty() ? newIdentifier() : event.id;
    if (event.id.empty()) {
      Statement(*db,
                "INSERT INTO events (id, calendar_id, title, start_ms, end_ms, url, notes, status, availability)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
          .bind(1, id)
          .bind(2, calendarId)
          .bind(3, event.title)
          .bind(4, start)
          .bind(5, end)
          .bind(6, event.url)
          .bind(7, notes)
          .bind(8, std::int64_t{kStatusNone})
          .bind(9, std::int64_t{event.availability})
          .run();
    } else {
      Statement(*db,
                "UPDATE events SET title = ?2, start_ms = ?3, end_ms = ?4, url = ?5, notes = ?6, availability = ?7"
                " WHERE id = ?1")
          .bind(1, id)
          .bind(2, event.title)
          .bind(3, start)
          .bind(4, end)
          .bind(5, event.url)
          .bind(6, notes)
          .bind(7, std::int64_t{event.availability})
          .run();
    }
    transaction.commit();
    event.id = id;
    saved_.insert(id);
    if (crash) kill(getpid(), SIGKILL);
  }

 private:
  static constexpr const char* kCalendarQuery =
      "SELECT c.id, c.title, c.writable, s.id, s.title, s.type"
      " FROM calendars c JOIN sources s ON s.id = c.source_id";
  static constexpr const char* kVisibleEvent =
      "SELECT e.position, e.id, e.calendar_id, e.title, e.start_ms, e.end_ms, e.url, e.notes,"
      " e.status, e.availability, e.repeat_days, e.repeat_count"
      " FROM events e JOIN calendars c ON c.id = e.calendar_id JOIN sources s ON s.id = c.source_id"
      " WHERE e.id = ?1";

  static Calendar readCalendar(const Statement& row) {
    return Calendar{row.text(0), row.text(1), Source{row.text(3), row.text(4), static_cast<int>(row.integer(5))},
                    row.integer(2) != 0};
  }

  // The connection, opened (and the database created and seeded if need
  // be) by the first operation.
  std::shared_ptr<Database> database() {
    std::lock_guard lock(openMutex_);
    if (!db_) db_ = Database::Open(storeDatabasePath());
    return db_;
  }

  std::mutex openMutex_;
  std::shared_ptr<Database> db_;
  std::set<std::string> saved_;  // ids of the events this process saved
};

}  // namespace

std::unique_ptr<CalendarStore> CalendarStore::Create() { return std::make_unique<StandInStore>(); }

}  // namespace orbelix::calendar

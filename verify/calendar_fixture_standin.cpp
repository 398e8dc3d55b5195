// The fixture on the stand-ins: the stand-in's SQLite database, read and
// written with SQL of the kit's own (not the stand-in store's code), so that
// what the kit reads back is what the database holds. The database is found
// and opened as the helpers find it (ORBELIX_CALENDAR_DB, docs/stand-ins.md).
#include <sqlite3.h>

#include <mutex>

#include "calendar_fixture.h"
#include "store_database.h"

namespace orbelix::verify {
namespace {

using calendar::Database;
using calendar::Statement;
using calendar::Transaction;

constexpr Millis kDayMs = 86'400'000;

// The event columns every query reads, in this order.
constexpr const char* kEventColumns =
    "e.id, e.calendar_id, e.title, e.start_ms, e.end_ms, e.url, e.notes, e.status, e.availability,"
    " e.repeat_days, e.repeat_count";
// Events of calendars that exist for the store (a calendar with a source).
constexpr const char* kVisible =
    " FROM events e JOIN calendars c ON c.id = e.calendar_id JOIN sources s ON s.id = c.source_id";

FixtureEvent readEvent(const Statement& row) {
  FixtureEvent e;
  e.id = row.text(0);
  e.calendarId = row.text(1);
  e.title = row.optionalText(2);
  e.start = row.integer(3);
  e.end = row.integer(4);
  e.url = row.optionalText(5);
  e.notes = row.optionalText(6);
  e.status = static_cast<int>(row.integer(7));
  e.availability = static_cast<int>(row.integer(8));
  // The stand-in has no all-day flag: an event of whole days from midnight
  // UTC is what the fixture makes for one.
  e.allDay = e.start % kDayMs == 0 && e.end > e.start && (e.end - e.start) % kDayMs == 0;
  return e;
}

struct StandinFixture : CalendarFixture {
  std::shared_ptr<Database> db_;

  Database& db() {
    if (!db_) db_ = Database::Open(calendar::storeDatabasePath());
    return *db_;
  }

  template <typename F>
  auto guarded(F&& f) {
    try {
      return f();
    } catch (const calendar::StoreError& e) {
      throw FixtureError(e.what());
    }
  }

  std::string backend() const override { return "stand-ins"; }

  int authorizationStatus() override {
    return guarded([&] {
      auto value = db().setting("authorization");
      return value ? std::atoi(value->c_str()) : 0;
    });
  }

  bool requestAccess(Millis) override { return true; }

  std::vector<FixtureSource> sources() override {
    return guarded([&] {
      std::vector<FixtureSource> out;
      Statement q(db(), "SELECT id, title, type FROM sources ORDER BY position");
      while (q.step()) {
        int type = static_cast<int>(q.integer(2));
        out.push_back({q.text(0), type, type == kFixtureCalDAV && q.text(1) == "iCloud"});
      }
      return out;
    });
  }

  static FixtureCalendar readCalendar(const Statement& q) {
    int type = static_cast<int>(q.integer(4));
    return FixtureCalendar{q.text(0), q.text(1), q.text(3), type, type == kFixtureCalDAV && q.text(5) == "iCloud",
                           q.integer(2) != 0};
  }

  std::vector<FixtureCalendar> calendars() override {
    return guarded([&] {
      std::vector<FixtureCalendar> out;
      Statement q(db(),
                  "SELECT c.id, c.title, c.writable, s.id, s.type, s.title FROM calendars c"
                  " JOIN sources s ON s.id = c.source_id ORDER BY c.position");
      while (q.step()) out.push_back(readCalendar(q));
      return out;
    });
  }

  std::optional<FixtureCalendar> calendarWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<FixtureCalendar> {
      Statement q(db(),
                  "SELECT c.id, c.title, c.writable, s.id, s.type, s.title FROM calendars c"
                  " JOIN sources s ON s.id = c.source_id WHERE c.id = ?1");
      q.bind(1, id);
      if (!q.step()) return std::nullopt;
      return readCalendar(q);
    });
  }

  std::string insertCalendar(const std::string& title, const std::string& sourceId, bool writable) {
    return guarded([&] {
      Transaction t(db());
      Statement source(db(), "SELECT 1 FROM sources WHERE id = ?1");
      source.bind(1, sourceId);
      if (!source.step()) throw FixtureError("no source " + sourceId);
      std::string id = calendar::newIdentifier();
      Statement(db(), "INSERT INTO calendars (id, title, source_id, writable) VALUES (?1, ?2, ?3, ?4)")
          .bind(1, id)
          .bind(2, title)
          .bind(3, sourceId)
          .bind(4, std::int64_t{writable ? 1 : 0})
          .run();
      t.commit();
      return id;
    });
  }

  std::string createCalendar(const std::string& title, const std::string& sourceId) override {
    return insertCalendar(title, sourceId, true);
  }

  bool removeCalendar(const std::string& id) override {
    return guarded([&] {
      Transaction t(db());
      Statement(db(), "DELETE FROM events WHERE calendar_id = ?1").bind(1, id).run();
      Statement(db(), "DELETE FROM calendars WHERE id = ?1").bind(1, id).run();
      bool removed = sqlite3_changes(db().handle()) > 0;
      t.commit();
      return removed;
    });
  }

  ReadOnlyOffer offerReadOnlyCalendar(const std::string& title, const std::string& sourceId) override {
    ReadOnlyOffer offer;
    offer.calendarId = insertCalendar(title, sourceId, false);
    offer.createdByKit = true;
    return offer;
  }

  FixtureEventResult createEvent(const NewFixtureEvent& planned) override {
    if (planned.kind == FixtureKind::kDeclined)
      return {"", "the stand-in store has no invitations or participants, so no declined one"};
    return guarded([&] {
      Millis start = planned.start, end = planned.end;
      int status = 0, availability = 0;
      std::optional<std::int64_t> days, count;
      switch (planned.kind) {
        case FixtureKind::kFree: availability = 1; break;
        case FixtureKind::kTentative: availability = 2; break;
        case FixtureKind::kCancelled: status = 3; break;
        case FixtureKind::kAllDay:
          start = planned.start - ((planned.start % kDayMs) + kDayMs) % kDayMs;
          end = start + kDayMs;
          break;
        case FixtureKind::kRepeating:
          days = planned.repeatDays;
          count = planned.repeatCount;
          break;
        default: break;
      }
      Transaction t(db());
      std::string id = calendar::newIdentifier();
      Statement insert(db(),
                       "INSERT INTO events (id, calendar_id, title, start_ms, end_ms, url, notes, status,"
                       " availability, repeat_days, repeat_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
      insert.bind(1, id).bind(2, planned.calendarId).bind(3, planned.title).bind(4, start).bind(5, end);
      insert.bind(6, planned.url).bind(7, planned.notes).bind(8, std::int64_t{status}).bind(9, std::int64_t{availability});
      if (days) insert.bind(10, *days); else insert.bindNull(10);
      if (count) insert.bind(11, *count); else insert.bindNull(11);
      insert.run();
      t.commit();
      return FixtureEventResult{id, ""};
    });
  }

  std::optional<FixtureEvent> eventWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<FixtureEvent> {
      Statement q(db(), (std::string("SELECT ") + kEventColumns + kVisible + " WHERE e.id = ?1").c_str());
      q.bind(1, id);
      if (!q.step()) return std::nullopt;
      return readEvent(q);
    });
  }

  std::vector<FixtureEvent> eventsInRange(const std::vector<std::string>& calendarIds, Millis start,
                                          Millis end) override {
    return guarded([&] {
      std::vector<FixtureEvent> out;
      Statement q(db(), (std::string("SELECT ") + kEventColumns + kVisible + " ORDER BY e.position").c_str());
      while (q.step()) {
        FixtureEvent first = readEvent(q);
        bool wanted = false;
        for (const auto& id : calendarIds) wanted = wanted || id == first.calendarId;
        if (!wanted) continue;
        std::int64_t days = q.isNull(9) ? 0 : q.integer(9), count = q.isNull(10) ? 0 : q.integer(10);
        if (days < 1 || count < 1) days = 0, count = 1;
        for (std::int64_t k = 0; k < count; ++k) {
          FixtureEvent occurrence = first;
          occurrence.start = first.start + k * days * kDayMs;
          occurrence.end = first.end + k * days * kDayMs;
          if (occurrence.start <= end && occurrence.end >= start) out.push_back(occurrence);
        }
      }
      return out;
    });
  }

  std::vector<FixtureEvent> eventsWithURL(const std::string& url, const std::vector<std::string>& calendarIds,
                                          Millis start, Millis end) override {
    std::vector<FixtureEvent> out;
    for (auto& e : eventsInRange(calendarIds, start, end))
      if (e.url && *e.url == url) out.push_back(e);
    return out;
  }

  // A move may give the event another identifier (EventKit documents that
  // it can); the stand-in always does, so that the kit's cases meet it.
  std::string moveEvent(const std::string& eventId, const std::string& calendarId) override {
    return guarded([&] {
      Transaction t(db());
      std::string id = calendar::newIdentifier();
      Statement(db(), "UPDATE events SET calendar_id = ?2, id = ?3 WHERE id = ?1")
          .bind(1, eventId)
          .bind(2, calendarId)
          .bind(3, id)
          .run();
      if (sqlite3_changes(db().handle()) != 1) throw FixtureError("no event " + eventId + " to move");
      t.commit();
      return id;
    });
  }
};

}  // namespace

std::unique_ptr<CalendarFixture> CalendarFixture::Create() { return std::make_unique<StandinFixture>(); }

}  // namespace orbelix::verify

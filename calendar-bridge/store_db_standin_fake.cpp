#include "store_db_fake.h"

#include "store_database.h"

namespace orbelix::calendar {

namespace {

constexpr const char* kEventSelect =
    "SELECT id, calendar_id, title, start_ms, end_ms, url, notes, status, availability, repeat_days, repeat_count"
    " FROM events";
constexpr const char* kCalendarSelect = "SELECT id, title, source_id, writable FROM calendars";

std::optional<std::int64_t> optionalInteger(const Statement& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.integer(column);
}

Statement& bindOptional(Statement& statement, int index, const std::optional<std::int64_t>& value) {
  return value ? statement.bind(index, *value) : statement.bindNull(index);
}

EventRow readEventRow(const Statement& row) {
  EventRow event;
  event.id = row.text(0);
  event.calendarId = row.text(1);
  event.title = row.optionalText(2);
  event.start = row.integer(3);
  event.end = row.integer(4);
  event.url = row.optionalText(5);
  event.notes = row.optionalText(6);
  event.status = static_cast<int>(row.integer(7));
  event.availability = static_cast<int>(row.integer(8));
  event.repeatDays = optionalInteger(row, 9);
  event.repeatCount = optionalInteger(row, 10);
  return event;
}

std::vector<CalendarRow> readCalendars(Statement& query) {
  std::vector<CalendarRow> out;
  while (query.step()) out.push_back(CalendarRow{query.text(0), query.text(1), query.text(2), query.integer(3) != 0});
  return out;
}

// Binds every column of a row as ?1 (id) to ?11 (repeat_count).
void bindRow(Statement& statement, const EventRow& row) {
  statement.bind(1, row.id)
      .bind(2, row.calendarId)
      .bind(3, row.title)
      .bind(4, row.start)
      .bind(5, row.end)
      .bind(6, row.url)
      .bind(7, row.notes)
      .bind(8, std::int64_t{row.status})
      .bind(9, std::int64_t{row.availability});
  bindOptional(statement, 10, row.repeatDays);
  bindOptional(statement, 11, row.repeatCount);
}

}  // namespace

StoreDb::StoreDb(const std::string& path) : db_(Database::Open(path)) {}
StoreDb::~StoreDb() = default;

void StoreDb::setSetting(const std::string& key, const std::string& value) {
  Statement(*db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind(1, key).bind(2, value).run();
}

void StoreDb::clearSetting(const std::string& key) {
  Statement(*db_, "DELETE FROM settings WHERE key = ?1").bind(1, key).run();
}

std::optional<std::string> StoreDb::setting(const std::string& key) { return db_->setting(key); }

void StoreDb::setFault(const std::string& operation) {
  Statement(*db_, "INSERT OR IGNORE INTO faults (operation) VALUES (?1)").bind(1, operation).run();
}

void StoreDb::clearFault(const std::string& operation) {
  Statement(*db_, "DELETE FROM faults WHERE operation = ?1").bind(1, operation).run();
}

void StoreDb::addSource(const std::string& id, const std::string& title, int type) {
  Statement(*db_, "INSERT INTO sources (id, title, type) VALUES (?1, ?2, ?3)")
      .bind(1, id)
      .bind(2, title)
      .bind(3, std::int64_t{type})
      .run();
}

void StoreDb::deleteSource(const std::string& id) {
  Statement(*db_, "DELETE FROM sources WHERE id = ?1").bind(1, id).run();
}

std::string StoreDb::sourceOfType(int type) {
  Statement query(*db_, "SELECT id FROM sources WHERE type = ?1 ORDER BY position LIMIT 1");
  query.bind(1, std::int64_t{type});
  return query.step() ? query.text(0) : std::string();
}

void StoreDb::addCalendar(const std::string& id, const std::string& title, const std::string& sourceId,
                          bool writable) {
  Statement(*db_, "INSERT INTO calendars (id, title, source_id, writable) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, id)
      .bind(2, title)
      .bind(3, sourceId)
      .bind(4, std::int64_t{writable ? 1 : 0})
      .run();
}

void StoreDb::deleteCalendar(const std::string& id) {
  Statement(*db_, "DELETE FROM calendars WHERE id = ?1").bind(1, id).run();
}

void StoreDb::setCalendarWritable(const std::string& id, bool writable) {
  Statement(*db_, "UPDATE calendars SET writable = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, std::int64_t{writable ? 1 : 0})
      .run();
}

void StoreDb::changeCalendarIdentifier(const std::string& id, const std::string& to) {
  Transaction transaction(*db_);
  Statement(*db_, "UPDATE calendars SET id = ?2 WHERE id = ?1").bind(1, id).bind(2, to).run();
  Statement(*db_, "UPDATE events SET calendar_id = ?2 WHERE calendar_id = ?1").bind(1, id).bind(2, to).run();
  transaction.commit();
}

std::vector<CalendarRow> StoreDb::calendarsTitled(const std::string& title) {
  Statement query(*db_, (std::string(kCalendarSelect) + " WHERE title = ?1 ORDER BY position").c_str());
  query.bind(1, title);
  return readCalendars(query);
}

std::vector<CalendarRow> StoreDb::allCalendars() {
  Statement query(*db_, (std::string(kCalendarSelect) + " ORDER BY position").c_str());
  return readCalendars(query);
}

std::string StoreDb::defaultCalendarId() {
  auto found = calendarsTitled("Calendar");
  return found.empty() ? std::string() : found.front().id;
}

std::string StoreDb::addEvent(EventRow row) {
  if (row.id.empty()) row.id = newIdentifier();
  Statement insert(*db_,
                   "INSERT INTO events (id, calendar_id, title, start_ms, end_ms, url, notes, status, availability,"
                   " repeat_days, repeat_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  bindRow(insert, row);
  insert.run();
  return row.id;
}

void StoreDb::updateEvent(const EventRow& row) {
  Statement update(*db_,
                   "UPDATE events SET calendar_id = ?2, title = ?3, start_ms = ?4, end_ms = ?5, url = ?6, notes = ?7,"
                   " status = ?8, availability = ?9, repeat_days = ?10, repeat_count = ?11 WHERE id = ?1");
  bindRow(update, row);
  update.run();
}

void StoreDb::setEventNotes(const std::string& id, const std::optional<std::string>& notes) {
  Statement(*db_, "UPDATE events SET notes = ?2 WHERE id = ?1").bind(1, id).bind(2, notes).run();
}

void StoreDb::deleteEvent(const std::string& id) {
  Statement(*db_, "DELETE FROM events WHERE id = ?1").bind(1, id).run();
}

std::optional<EventRow> StoreDb::eventById(const std::string& id) {
  Statement query(*db_, (std::string(kEventSelect) + " WHERE id = ?1").c_str());
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return readEventRow(query);
}

std::vector<EventRow> StoreDb::allEvents() {
  Statement query(*db_, (std::string(kEventSelect) + " ORDER BY position").c_str());
  std::vector<EventRow> out;
  while (query.step()) out.push_back(readEventRow(query));
  return out;
}

std::int64_t StoreDb::eventCount() {
  Statement query(*db_, "SELECT count(*) FROM events");
  query.step();
  return query.integer(0);
}

void StoreDb::exec(const std::string& sql) { db_->exec(sql.c_str()); }

}  // namespace orbelix::calendar

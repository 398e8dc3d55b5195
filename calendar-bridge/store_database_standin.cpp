#include "store_database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelix::calendar {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The contract's tables, as other programs (tests, demos) also create them.
constexpr const char* kTables[][2] = {
    {"settings", "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"},
    {"sources",
     "CREATE TABLE IF NOT EXISTS sources ("
     "position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
     " title TEXT NOT NULL, type INTEGER NOT NULL)"},
    {"calendars",
     "CREATE TABLE IF NOT EXISTS calendars ("
     "position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
     " title TEXT NOT NULL, source_id TEXT NOT NULL,"
     " writable INTEGER NOT NULL DEFAULT 1)"},
    {"events",
     "CREATE TABLE IF NOT EXISTS events ("
     "position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
     " calendar_id TEXT NOT NULL, title TEXT, start_ms INTEGER NOT NULL,"
     " end_ms INTEGER NOT NULL, url TEXT, notes TEXT,"
     " status INTEGER NOT NULL DEFAULT 0, availability INTEGER NOT NULL DEFAULT 0,"
     " repeat_days INTEGER, repeat_count INTEGER)"},
    {"faults", "CREATE TABLE IF NOT EXISTS faults (operation TEXT PRIMARY KEY)"},
};

// Indexes for the range query (see eventsInRange): events of one calendar by
// start, carrying every other column the busy check reads, so that it is
// answered from the index alone; the longest event of a calendar, which
// bounds how early an overlapping event can start; and the few repeating
// events on their own.
constexpr const char* kIndexes[][2] = {
    {"events_calendar_busy",
     "CREATE INDEX IF NOT EXISTS events_calendar_busy"
     " ON events (calendar_id, start_ms, end_ms, status, availability, repeat_days, repeat_count)"},
    {"events_calendar_length",
     "CREATE INDEX IF NOT EXISTS events_calendar_length ON events (calendar_id, end_ms - start_ms)"},
    {"events_repeating",
     "CREATE INDEX IF NOT EXISTS events_repeating ON events (calendar_id, start_ms)"
     " WHERE repeat_days >= 1 AND repeat_count >= 1"},
};

[[noreturn]] void fail(const std::string& what) { throw StoreError("calendar store: " + what); }

[[noreturn]] void failSqlite(const std::string& what, int code) {
  throw StoreError("calendar store: " + what, "sqlite", code);
}

// The last error of the connection.
[[noreturn]] void failSqlite(sqlite3* db) { failSqlite(sqlite3_errmsg(db), sqlite3_extended_errcode(db)); }

[[noreturn]] void failErrno(const std::string& what, const std::string& path) {
  const int error = errno;
  throw StoreError("calendar store: " + what + " " + path + ": " + std::strerror(error), "errno", error);
}

std::string nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Creates every missing directory on the way to the file, each with mode
// 0700 whatever the umask. Existing directories are left as they are.
void createParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (dir.empty() || dir.back() == '/') continue;
    if (mkdir(dir.c_str(), 0700) == 0) {
      if (chmod(dir.c_str(), 0700) != 0) failErrno("cannot set the mode of", dir);
    } else if (errno != EEXIST) {
      failErrno("cannot create", dir);
    }
  }
}

// Creates a missing file with mode 0600 at once, so that it is never
// readable by others, not even between its creation and a chmod.
void createFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    failErrno("cannot create", path);
  }
  int rc = fchmod(fd, 0600);  // the umask may have taken bits from 0600
  int saved = errno;
  close(fd);
  errno = saved;
  if (rc != 0) failErrno("cannot set the mode of", path);
}

template <std::size_t N>
bool named(const std::string& name, const char* const (&objects)[N][2]) {
  return std::any_of(std::begin(objects), std::end(objects), [&](const auto& object) { return name == object[0]; });
}

// How many of the store's tables and indexes exist. Read with two pragmas
// from the schema SQLite loads (a query of sqlite_master costs several times
// as much to prepare, and every process starts with this check), all in one
// read transaction, which locks the file once: reading the schema version
// first takes the lock, so that loading the schema happens under it too.
// table_list needs SQLite 3.37 or later (Debian 12 and macOS 13 have later
// ones); an older library gives no rows for it, and every start would take
// the exclusive path of ensureSchema: still correct, only slower.
int countSchemaObjects(Database& db) {
  int count = 0;
  Transaction read(db, "BEGIN");
  Statement(db, "PRAGMA main.schema_version").run();
  Statement tables(db, "PRAGMA main.table_list");  // schema, name, type, ...
  while (tables.step())
    if (tables.text(2) == "table" && named(tables.text(1), kTables)) ++count;
  Statement indexes(db, "PRAGMA main.index_list(events)");  // seq, name, ...
  while (indexes.step())
    if (named(indexes.text(1), kIndexes)) ++count;
  read.commit();
  return count;
}

}  // namespace

std::string storeDatabasePath() {
  std::string path = nonEmptyEnv("ORBELIX_CALENDAR_DB");
  if (!path.empty()) return path;
  std::string data = nonEmptyEnv("XDG_DATA_HOME");
  if (data.empty()) {
    std::string home = nonEmptyEnv("HOME");
    if (home.empty()) fail("no database location: neither ORBELIX_CALENDAR_DB nor HOME is set");
    data = home + "/.local/share";
  }
  return data + "/orbelix/calendar.db";
}

std::string newIdentifier() {
  // getentropy rather than getrandom: a Mac's stand-in build has only the
  // former (both fill up to 256 bytes at once or fail).
  unsigned char bytes[16];
  if (getentropy(bytes, sizeof bytes) != 0) {
    const int error = errno;
    throw StoreError(std::string("calendar store: no random bytes: ") + std::strerror(error), "errno", error);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// ---- Database

std::shared_ptr<Database> Database::Open(const std::string& path) {
  createParents(path);
  createFile(path);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::shared_ptr<Database> db(new Database(raw));  // closes raw even when opening failed
  if (rc != SQLITE_OK)
    failSqlite("cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
               raw ? sqlite3_extended_errcode(raw) : rc);
  // SQLite quietly opens read-only what it cannot open read-write. Every
  // save would then fail, after "create" has written its pending receipt,
  // so such a store is an error here, before any action begins.
  if (sqlite3_db_readonly(raw, "main") != 0) fail("cannot open " + path + " for writing");
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  db->ensureSchema();
  return db;
}

Database::~Database() {
  for (sqlite3_stmt* stmt : idle_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Database::acquire(const char* sql) {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (std::strcmp(sqlite3_sql(*it), sql) != 0) continue;
    sqlite3_stmt* stmt = *it;
    idle_.erase(it);
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) failSqlite(db_);
  return stmt;
}

// A reset statement holds no lock and no rows: the next use steps it anew
// against the file as it is then.
void Database::release(sqlite3_stmt* stmt) {
  if (!stmt) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  try {
    idle_.push_back(stmt);
  } catch (...) {
    sqlite3_finalize(stmt);
  }
}

void Database::exec(const char* sql) {
  char* message = nullptr;
  if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    failSqlite(text, sqlite3_extended_errcode(db_));
  }
}

// A complete schema is the common case and needs only a read. Otherwise the
// check is repeated under an exclusive lock, so that of several processes
// starting on a new database exactly one creates and seeds it.
void Database::ensureSchema() {
  constexpr int kObjects = std::size(kTables) + std::size(kIndexes);
  if (countSchemaObjects(*this) == kObjects) return;

  Transaction transaction(*this, "BEGIN EXCLUSIVE");
  Statement tables(*this, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  tables.step();
  bool fresh = tables.integer(0) == 0;
  for (const auto& table : kTables) exec(table[1]);
  for (const auto& index : kIndexes) exec(index[1]);
  if (fresh) {
    std::string source = newIdentifier();
    Statement(*this, "INSERT INTO sources (id, title, type) VALUES (?1, 'On My Mac', 0)").bind(1, source).run();
    Statement(*this, "INSERT INTO calendars (id, title, source_id, writable) VALUES (?1, 'Calendar', ?2, 1)")
        .bind(1, newIdentifier())
        .bind(2, source)
        .run();
    exec("INSERT INTO settings (key, value) VALUES ('authorization', '0')");
  }
  transaction.commit();
}

std::optional<std::string> Database::setting(const std::string& key) {
  Statement query(*this, "SELECT value FROM settings WHERE key = ?1");
  query.bind(1, key);
  if (!query.step()) return std::nullopt;
  return query.optionalText(0);
}

bool Database::faultOn(const std::string& operation) {
  Statement query(*this, "SELECT 1 FROM faults WHERE operation = ?1");
  query.bind(1, operation);
  return query.step();
}

// ---- Statement

Statement::Statement(Database& db, const char* sql) : owner_(db), db_(db.handle()), stmt_(db.acquire(sql)) {}

Statement::~Statement() { owner_.release(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) failSqlite(db_);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    failSqlite(db_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) failSqlite(db_);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  failSqlite(db_);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const unsigned char* bytes = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

int Statement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }

// ---- Transaction

Transaction::Transaction(Database& db, const char* begin) : db_(db) { db_.exec(begin); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace orbelix::calendar

// The SQLite database behind the calendar store stand-in: where it lives, how
// it is opened (created, given its tables and seeded when missing), and thin
// wrappers over connections, statements and transactions. The stand-in
// (calendar_store_standin.cpp) and the tests' database helper (store_db_fake.h)
// both open the database through here, so they create and seed it alike.
//
// Every SQLite error is thrown as StoreError.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calendar_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orbelix::calendar {

// The database file: ORBELIX_CALENDAR_DB when set and not empty, else
// $XDG_DATA_HOME/orbelix/calendar.db with XDG_DATA_HOME (when unset or empty)
// defaulting to $HOME/.local/share. Throws StoreError when neither
// ORBELIX_CALENDAR_DB nor a home directory is known.
std::string storeDatabasePath();

// A random version 4 UUID in upper case, as the store issues identifiers.
std::string newIdentifier();

// One open connection. Open() creates missing parent directories (mode
// 0700) and a missing file (mode 0600 from the start), then, in one exclusive
// transaction, creates the tables and indexes it lacks and seeds a database
// that had no tables: one local source "On My Mac" with one writable calendar
// "Calendar", authorization 0. Waits up to 5 s for another connection's lock.
class Database {
 public:
  static std::shared_ptr<Database> Open(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // Held around every use of the connection by the store, which may run on
  // the main thread and on the thread that answers an access request (the
  // connection itself does no locking of its own).
  std::mutex& mutex() { return mutex_; }
  void exec(const char* sql);

  // The value of a settings row, or none.
  std::optional<std::string> setting(const std::string& key);
  // Whether a faults row switches this operation's fault on.
  bool faultOn(const std::string& operation);

 private:
  friend class Statement;
  explicit Database(sqlite3* db) : db_(db) {}
  void ensureSchema();
  // A statement for this SQL: one kept from an earlier use, or prepared now.
  sqlite3_stmt* acquire(const char* sql);
  // Resets the statement and keeps it for the next use of its SQL.
  void release(sqlite3_stmt* stmt);
  sqlite3* db_;
  std::vector<sqlite3_stmt*> idle_;  // reset statements, ready for reuse
  std::mutex mutex_;
};

// A prepared statement with 1-based parameters and 0-based columns. The
// connection keeps it when it goes, reset, so that the same SQL is prepared
// once per process; each use still reads the database afresh.
class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  // None binds NULL.
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bindNull(int index);

  // Advances to the next row: true when there is one, false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  int columnType(int column) const;

 private:
  Database& owner_;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // begin is "BEGIN" (reads only), "BEGIN IMMEDIATE" or "BEGIN EXCLUSIVE".
  explicit Transaction(Database& db, const char* begin = "BEGIN IMMEDIATE");
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace orbelix::calendar

// The SQLite calendar store against real database files in temporary folders.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <tuple>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "calendar_store.h"
#include "calendar_store_fake.h"
#include "child_process.h"
#include "store_database.h"
#include "store_db_fake.h"

namespace orbelix::calendar {
namespace {

using orbelix::testing::TempDir;

bool isStoreIdentifier(const std::string& id) {
  static const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  return std::regex_match(id, kUuid);
}

int modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Sets or unsets environment variables for one test and restores them.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  void remember(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { env.set("ORBELIX_CALENDAR_DB", path.c_str()); }

  // Direct access to the same file (created and seeded on first use).
  StoreDb& db() {
    if (!direct) direct = std::make_unique<StoreDb>(path);
    return *direct;
  }

  TempDir dir;
  std::string path = dir.file("calendar.db");
  ScopedEnv env;
  std::unique_ptr<CalendarStore> store = CalendarStore::Create();
  std::unique_ptr<StoreDb> direct;
};

// ---- opening and seeding

TEST_F(StoreTest, CreateOpensNothingAndFirstOperationSeeds) {
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(store->authorizationStatus(), kAuthorizationNotDetermined);
  ASSERT_TRUE(std::filesystem::exists(path));

  auto sources = store->sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].title, "On My Mac");
  EXPECT_EQ(sources[0].type, kSourceLocal);
  EXPECT_TRUE(isStoreIdentifier(sources[0].id)) << sources[0].id;

  auto calendars = store->calendars();
  ASSERT_EQ(calendars.size(), 1u);
  EXPECT_EQ(calendars[0].title, "Calendar");
  EXPECT_TRUE(calendars[0].writable);
  EXPECT_EQ(calendars[0].source.id, sources[0].id);
  EXPECT_TRUE(isStoreIdentifier(calendars[0].id)) << calendars[0].id;
  EXPECT_NE(calendars[0].id, sources[0].id);
}

TEST_F(StoreTest, ExistingDatabaseIsNeverSeededAgain) {
  store->refreshSourcesIfNecessary();
  auto second = CalendarStore::Create();  // as another process would
  EXPECT_EQ(second->sources().size(), 1u);
  EXPECT_EQ(second->calendars().size(), 1u);
  EXPECT_EQ(db().allCalendars().size(), 1u);
}

TEST_F(StoreTest, DatabaseWithSomeTablesGetsTheOthersEmpty) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "INSERT INTO settings VALUES ('authorization', '3');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  EXPECT_EQ(store->authorizationStatus(), kAuthorizationFullAccess);
  EXPECT_TRUE(store->sources().empty());
  EXPECT_TRUE(store->calendars().empty());
  EXPECT_EQ(db().eventCount(), 0);
}

// Tables made by another program, without the store's indexes: the store
// adds them, and its range query (which names them) works.
TEST_F(StoreTest, DatabaseWithAllTablesButNoIndexesGetsThem) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "CREATE TABLE sources (position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                         " title TEXT NOT NULL, type INTEGER NOT NULL);"
                         "CREATE TABLE calendars (position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                         " title TEXT NOT NULL, source_id TEXT NOT NULL, writable INTEGER NOT NULL DEFAULT 1);"
                         "CREATE TABLE events (position INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                         " calendar_id TEXT NOT NULL, title TEXT, start_ms INTEGER NOT NULL,"
                         " end_ms INTEGER NOT NULL, url TEXT, notes TEXT,"
                         " status INTEGER NOT NULL DEFAULT 0, availability INTEGER NOT NULL DEFAULT 0,"
                         " repeat_days INTEGER, repeat_count INTEGER);"
                         "CREATE TABLE faults (operation TEXT PRIMARY KEY);"
                         "INSERT INTO sources VALUES (1, 'S', 'On My Mac', 0);"
                         "INSERT INTO calendars VALUES (1, 'C', 'Calendar', 'S', 1);"
                         "INSERT INTO events (id, calendar_id, start_ms, end_ms) VALUES ('E', 'C', 1000, 2000);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  const Calendar calendar{"C", "Calendar", Source{"S", "On My Mac", kSourceLocal}, true};
  std::vector<Occurrence> found;
  ASSERT_NO_THROW(found = store->occurrencesInRange(0, 5000, {calendar}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 1000);
  EXPECT_EQ(found[0].end, 2000);
}

// Several processes start on a missing database at once: one seeds it.
TEST_F(StoreTest, ProcessesRacingOnAMissingDatabaseSeedItOnce) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // all start together when the gate closes
      try {
        auto child = CalendarStore::Create();
        _exit(child->calendars().size() == 1 ? 0 : 2);
      } catch (...) {
        _exit(3);
      }
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(db().allCalendars().size(), 1u);
  EXPECT_EQ(store->sources().size(), 1u);
}

TEST_F(StoreTest, UnopenableDatabaseIsAStoreError) {
  std::filesystem::create_directory(path);  // a directory where the file should be
  EXPECT_THROW(store->authorizationStatus(), StoreError);
  EXPECT_THROW(store->calendars(), StoreError);
}

// ---- location and modes

TEST(StoreLocation, Rule) {
  struct Case {
    const char* db;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/x/given.db", "/xdg", "/home/u", "/x/given.db"},
      {"", "/xdg", "/home/u", "/xdg/orbelix/calendar.db"},
      {nullptr, "/xdg", "/home/u", "/xdg/orbelix/calendar.db"},
      {nullptr, "", "/home/u", "/home/u/.local/share/orbelix/calendar.db"},
      {"", nullptr, "/home/u", "/home/u/.local/share/orbelix/calendar.db"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("ORBELIX_CALENDAR_DB", c.db);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(storeDatabasePath(), c.expected) << (c.db ? c.db : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)");
  }
  ScopedEnv env;
  env.set("ORBELIX_CALENDAR_DB", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_THROW(storeDatabasePath(), StoreError);
}

// Missing folders end 0700 and the file 0600 whatever the umask; folders
// that already existed keep their mode.
TEST(StoreLocation, CreatesFoldersAndFileWithPrivateModes) {
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    ScopedEnv env;
    env.set("ORBELIX_CALENDAR_DB", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    env.set("HOME", (dir.path() + "/home").c_str());
    mode_t old = umask(mask);
    auto store = CalendarStore::Create();
    EXPECT_NO_THROW(store->authorizationStatus());
    Event event;
    event.calendarId = store->calendars().at(0).id;
    EXPECT_NO_THROW(store->saveEvent(event));  // a write, with its journal
    umask(old);
    SCOPED_TRACE(mask);
    EXPECT_EQ(modeOf(dir.path()), 0755);
    for (const char* sub : {"/home", "/home/.local", "/home/.local/share", "/home/.local/share/orbelix"})
      EXPECT_EQ(modeOf(dir.path() + sub), 0700) << sub;
    EXPECT_EQ(modeOf(dir.path() + "/home/.local/share/orbelix/calendar.db"), 0600);
  }
}

// ---- authorization and access requests

TEST_F(StoreTest, AuthorizationStatusReadsTheSettingEachTime) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"3", 3}, {"4", 4}, {"1", 1}, {"0", 0}, {"5", 0}, {"-1", 0}, {"x", 0}, {"", 0}, {" 3", 0}};
  for (const auto& c : cases) {
    db().setSetting("authorization", c.value);
    EXPECT_EQ(store->authorizationStatus(), c.expected) << c.value;
  }
}

struct AccessAnswer {
  bool called = false;
  bool granted = false;
  bool error = false;
  std::thread::id thread;
  std::chrono::steady_clock::time_point at;
};

AccessAnswer askAccess(CalendarStore& store) {
  std::mutex mutex;
  std::condition_variable done;
  AccessAnswer answer;
  store.requestAccess([&](bool granted, std::exception_ptr error) {
    std::lock_guard lock(mutex);
    answer.called = true;
    answer.granted = granted;
    answer.thread = std::this_thread::get_id();
    answer.at = std::chrono::steady_clock::now();
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const StoreError&) {
        answer.error = true;
      }
    }
    done.notify_one();
  });
  std::unique_lock lock(mutex);
  done.wait_for(lock, std::chrono::seconds(20), [&] { return answer.called; });
  return answer;
}

TEST_F(StoreTest, AccessRequestAnswers) {
  struct Case {
    const char* status;
    const char* answer;  // nullptr: setting absent
    bool granted;
    bool error;
    const char* statusAfter;
  } cases[] = {
      {"0", nullptr, true, false, "3"}, {"0", "grant", true, false, "3"}, {"4", "grant", true, false, "3"},
      {"0", "deny", false, false, "2"}, {"4", "deny", false, false, "2"}, {"0", "error", false, true, "0"},
      {"4", "error", false, true, "4"}, {"3", "deny", true, false, "3"},  {"3", "error", true, false, "3"},
      {"1", "grant", false, false, "1"}, {"2", "grant", false, false, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + (c.answer ? c.answer : "(absent)"));
    db().setSetting("authorization", c.status);
    if (c.answer)
      db().setSetting("access_answer", c.answer);
    else
      db().clearSetting("access_answer");
    AccessAnswer answer = askAccess(*store);
    ASSERT_TRUE(answer.called);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_EQ(answer.error, c.error);
    if (!c.error) {
      EXPECT_EQ(answer.granted, c.granted);
    }
    EXPECT_EQ(db().setting("authorization"), c.statusAfter);
    EXPECT_EQ(store->authorizationStatus(), std::atoi(c.statusAfter));
  }
}

TEST_F(StoreTest, AccessAnswerWaitsForTheDelayOnItsOwnThread) {
  db().setSetting("access_delay_ms", "300");
  auto asked = std::chrono::steady_clock::now();
  AccessAnswer answer = askAccess(*store);
  ASSERT_TRUE(answer.called);
  EXPECT_TRUE(answer.granted);
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  EXPECT_GE(answer.at - asked, std::chrono::milliseconds(300));
  EXPECT_EQ(store->authorizationStatus(), kAuthorizationFullAccess);
}

TEST_F(StoreTest, AccessRequestOnAnUnopenableDatabaseAnswersWithAnError) {
  std::filesystem::create_directory(path);
  AccessAnswer answer = askAccess(*store);
  ASSERT_TRUE(answer.called);
  EXPECT_TRUE(answer.error);
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

// ---- sources and calendars

TEST_F(StoreTest, SourcesAndCalendarsInPositionOrderWithoutOrphans) {
  std::string local = db().sourceOfType(kSourceLocal);
  std::string seeded = db().defaultCalendarId();
  db().addSource("ICLOUD", "iCloud", kSourceCalDAV);
  db().exec("INSERT INTO calendars (position, id, title, source_id, writable) VALUES (100, 'LATE', 'Late', 'ICLOUD', 0)");
  db().exec("INSERT INTO calendars (position, id, title, source_id) VALUES (50, 'EARLY', 'Early', 'ICLOUD')");
  db().addCalendar("ORPHAN", "Orphan", "NO-SUCH-SOURCE");

  auto sources = store->sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[1].id, "ICLOUD");
  EXPECT_EQ(sources[1].title, "iCloud");
  EXPECT_EQ(sources[1].type, kSourceCalDAV);

  auto calendars = store->calendars();
  ASSERT_EQ(calendars.size(), 3u);
  EXPECT_EQ(calendars[0].id, seeded);
  EXPECT_EQ(calendars[1].id, "EARLY");
  EXPECT_EQ(calendars[2].id, "LATE");
  EXPECT_FALSE(calendars[2].writable);
  EXPECT_EQ(calendars[2].source.id, "ICLOUD");
  EXPECT_EQ(calendars[2].source.title, "iCloud");
  EXPECT_EQ(calendars[2].source.type, kSourceCalDAV);

  auto late = store->calendarWithIdentifier("LATE");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->title, "Late");
  EXPECT_FALSE(late->writable);
  EXPECT_FALSE(store->calendarWithIdentifier("ORPHAN"));
  EXPECT_FALSE(store->calendarWithIdentifier("missing"));
  EXPECT_FALSE(store->calendarWithIdentifier(""));

  db().deleteSource("ICLOUD");  // its calendars go with it, for the store
  EXPECT_EQ(store->calendars().size(), 1u);
  EXPECT_FALSE(store->calendarWithIdentifier("EARLY"));
}

TEST_F(StoreTest, CreateCalendarSavesAtOnce) {
  Source local = store->sources().at(0);
  Calendar created = store->createCalendar("Orbelix", local);
  EXPECT_TRUE(isStoreIdentifier(created.id)) << created.id;
  EXPECT_EQ(created.title, "Orbelix");
  EXPECT_EQ(created.source.id, local.id);
  EXPECT_EQ(created.source.title, "On My Mac");
  EXPECT_TRUE(created.writable);

  auto rows = db().calendarsTitled("Orbelix");  // committed, visible to others
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, created.id);
  EXPECT_EQ(rows[0].sourceId, local.id);
  EXPECT_TRUE(rows[0].writable);
  auto found = store->calendarWithIdentifier(created.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Orbelix");

  Calendar second = store->createCalendar("Orbelix", local);
  EXPECT_NE(second.id, created.id);
  EXPECT_EQ(store->calendars().back().id, second.id);  // appended to the store's order
}

TEST_F(StoreTest, NewCalendarWritableSetting) {
  Source local = store->sources().at(0);
  db().setSetting("new_calendar_writable", "0");
  Calendar readOnly = store->createCalendar("A", local);
  EXPECT_FALSE(readOnly.writable);
  EXPECT_FALSE(store->calendarWithIdentifier(readOnly.id)->writable);
  db().setSetting("new_calendar_writable", "1");
  EXPECT_TRUE(store->createCalendar("B", local).writable);
  EXPECT_FALSE(store->calendarWithIdentifier(readOnly.id)->writable);  // earlier ones unchanged
}

TEST_F(StoreTest, RefusedCalendarSavesStoreNothing) {
  Source local = store->sources().at(0);
  db().setFault("save_calendar");
  EXPECT_THROW(store->createCalendar("Orbelix", local), StoreError);
  EXPECT_TRUE(db().calendarsTitled("Orbelix").empty());
  db().clearFault("save_calendar");

  Source missing{"NO-SUCH-SOURCE", "Gone", kSourceLocal};
  EXPECT_THROW(store->createCalendar("Orbelix", missing), StoreError);
  EXPECT_TRUE(db().calendarsTitled("Orbelix").empty());

  EXPECT_NO_THROW(store->createCalendar("Orbelix", local));
}


// ---- events

constexpr Millis kDay = 86'400'000;
constexpr Millis kHour = 3'600'000;

class EventTest : public StoreTest {
 protected:
  EventTest() {
    calendar = store->calendars().at(0);
    other = store->createCalendar("Other", calendar.source);
  }

  std::string add(Millis start, Millis end, std::optional<std::int64_t> days = std::nullopt,
                  std::optional<std::int64_t> count = std::nullopt, const std::string& calendarId = "") {
    EventRow row;
    row.calendarId = calendarId.empty() ? calendar.id : calendarId;
    row.title = "event";
    row.start = start;
    row.end = end;
    row.repeatDays = days;
    row.repeatCount = count;
    return db().addEvent(row);
  }

  // (id, start, end) of each event the range query returns, in its order.
  // Every query also checks that the busy check's query agrees with it: the
  // same occurrences in the same order once cancelled and free ones are
  // dropped (which that query may leave out itself).
  std::vector<std::tuple<std::string, Millis, Millis>> query(Millis start, Millis end,
                                                            std::vector<Calendar> calendars = {}) {
    if (calendars.empty()) calendars = {calendar};
    std::vector<std::tuple<std::string, Millis, Millis>> out;
    using Busy = std::vector<std::tuple<Millis, Millis, int, int>>;
    Busy fromEvents, fromOccurrences;
    auto keep = [](Busy& list, Millis s, Millis e, int status, int availability) {
      if (status != kStatusCancelled && availability != kAvailabilityFree) list.emplace_back(s, e, status, availability);
    };
    for (const auto& e : store->eventsInRange(start, end, calendars)) {
      out.emplace_back(e.id, e.start, e.end);
      keep(fromEvents, e.start, e.end, e.status, e.availability);
    }
    for (const auto& o : store->occurrencesInRange(start, end, calendars))
      keep(fromOccurrences, o.start, o.end, o.status, o.availability);
    EXPECT_EQ(fromOccurrences, fromEvents);
    return out;
  }

  Calendar calendar;
  Calendar other;
};

using Spans = std::vector<std::tuple<std::string, Millis, Millis>>;

TEST_F(EventTest, RangeQueryReturnsOverlappingAndTouchingEventsInPositionOrder) {
  // Range [1000, 2000]; rows added out of time order.
  std::string startsAtEnd = add(2000, 2500);
  std::string endsAtStart = add(500, 1000);
  std::string before = add(100, 999);
  std::string after = add(2001, 3000);
  std::string covering = add(-100'000, 100'000);  // long: starts far before the range
  std::string inside = add(1200, 1300);
  std::string elsewhere = add(1200, 1300, std::nullopt, std::nullopt, other.id);

  EXPECT_EQ(query(1000, 2000), (Spans{{startsAtEnd, 2000, 2500},
                                     {endsAtStart, 500, 1000},
                                     {covering, -100'000, 100'000},
                                     {inside, 1200, 1300}}));
  EXPECT_EQ(query(1000, 2000, {other}), (Spans{{elsewhere, 1200, 1300}}));
  EXPECT_EQ(query(1000, 2000, {other, calendar, other}).size(), 5u);  // each calendar once
  // Calendars queried in either order merge into one position order.
  EXPECT_EQ(query(1000, 2000, {other, calendar}), (Spans{{startsAtEnd, 2000, 2500},
                                                        {endsAtStart, 500, 1000},
                                                        {covering, -100'000, 100'000},
                                                        {inside, 1200, 1300},
                                                        {elsewhere, 1200, 1300}}));
  EXPECT_EQ(query(3001, 4000), (Spans{{covering, -100'000, 100'000}}));
  EXPECT_TRUE(query(200'000, 300'000).empty());
}

// Rows whose start order differs from their position order in ways small
// and large, over two calendars, a repeating row among them: the result is
// always in position order, then occurrence.
TEST_F(EventTest, RangeQueryRestoresPositionOrderHoweverRowsLie) {
  struct Case {
    const char* name;
    Millis (*start)(int);
  };
  const Case cases[] = {
      {"ascending", [](int i) { return Millis{i}; }},
      {"thirty runs", [](int i) { return Millis{i % 30 * 10 + i / 30}; }},
      {"descending", [](int i) { return Millis{200 - i}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM events");
    Spans expected;
    for (int i = 0; i < 150; ++i) {
      Millis start = c.start(i);
      const std::string& in = i % 3 ? calendar.id : other.id;
      if (i == 75) {  // daily: its first two occurrences fall in the range
        std::string id = add(start, start + 10, 1, 3, in);
        expected.emplace_back(id, start, start + 10);
        expected.emplace_back(id, start + kDay, start + kDay + 10);
      } else {
        expected.emplace_back(add(start, start + 10, std::nullopt, std::nullopt, in), start, start + 10);
      }
    }
    EXPECT_EQ(query(0, kDay + 500, {other, calendar}), expected);
  }
}

// Cancelled and free rows, single or repeating, and values that SQL and the
// store read differently (text, fractions): the busy check's query keeps
// exactly the busy occurrences of the full one (checked in query()).
TEST_F(EventTest, BusyQueryAgreesWithTheFullOneWhateverTheStatus) {
  const std::pair<int, int> kinds[] = {{kStatusNone, kAvailabilityBusy},       {kStatusCancelled, kAvailabilityBusy},
                                       {kStatusConfirmed, kAvailabilityFree},  {kStatusTentative, kAvailabilityTentative},
                                       {kStatusNone, kAvailabilityNotSupported}, {kStatusCancelled, kAvailabilityFree}};
  int i = 0;
  for (const auto& [status, availability] : kinds)
    for (bool repeating : {false, true}) {
      EventRow row;
      row.calendarId = i % 2 ? calendar.id : other.id;
      row.start = 100 * i;
      row.end = 100 * i + 50;
      row.status = status;
      row.availability = availability;
      if (repeating) row.repeatDays = 1, row.repeatCount = 3;
      db().addEvent(row);
      ++i;
    }
  const std::string odd[] = {"status = '3'", "status = 3.5", "status = 'x'", "availability = '1'",
                             "availability = 1.25", "availability = -1.5"};
  for (const std::string& set : odd) {
    EventRow row;
    row.calendarId = calendar.id;
    row.start = 100 * i;
    row.end = 100 * i + 50;
    db().exec("UPDATE events SET " + set + " WHERE id = '" + db().addEvent(row) + "'");
    ++i;
  }
  EXPECT_EQ(query(0, 3 * kDay, {calendar, other}).size(), 30u);
  const auto busy = store->occurrencesInRange(0, 3 * kDay, {calendar, other});
  // Left out in SQL already: 3 busy kinds x 4 occurrences remain, and the 4
  // odd rows that SQL cannot tell from busy ones.
  EXPECT_EQ(busy.size(), 16u);
}

TEST_F(EventTest, EventReadsBackEveryColumn) {
  EventRow row;
  row.calendarId = calendar.id;
  row.start = 1000;
  row.end = 2000;
  row.url = "orbelix-calendar://command/X";
  row.notes = "line\n\xD0\xAF";
  row.status = kStatusCancelled;
  row.availability = kAvailabilityFree;
  std::string id = db().addEvent(row);

  auto events = store->eventsInRange(0, 5000, {calendar});
  ASSERT_EQ(events.size(), 1u);
  auto found = store->eventWithIdentifier(id);
  ASSERT_TRUE(found);
  for (const Event& e : {events[0], *found}) {
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.calendarId, calendar.id);
    EXPECT_EQ(e.title, std::nullopt);
    EXPECT_EQ(e.start, 1000);
    EXPECT_EQ(e.end, 2000);
    EXPECT_EQ(e.url, "orbelix-calendar://command/X");
    EXPECT_EQ(e.notes, "line\n\xD0\xAF");
    EXPECT_EQ(e.status, kStatusCancelled);
    EXPECT_EQ(e.availability, kAvailabilityFree);
  }
  EXPECT_FALSE(store->eventWithIdentifier("missing"));
}

// The link search is the range query narrowed to one URL, compared whole
// and byte for byte; an identifier changed by an UPDATE leaves the event
// whole and findable under the new one only.
TEST_F(EventTest, URLSearchMatchesTheWholeLinkExactly) {
  const std::string link = "orbelix-calendar://command/3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
  auto linked = [&](const std::optional<std::string>& url, Millis start, const std::string& calendarId = "") {
    EventRow row;
    row.calendarId = calendarId.empty() ? calendar.id : calendarId;
    row.start = start;
    row.end = start + kHour;
    row.url = url;
    return db().addEvent(row);
  };
  const std::string exact = linked(link, 1000);
  linked(link + "0", 1000);                                                          // longer
  linked(link.substr(0, link.size() - 1), 1000);                                     // a prefix
  linked("orbelix-calendar://command/3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B", 1000);  // other case
  linked(std::nullopt, 1000);
  const std::string elsewhere = linked(link, 1000, other.id);
  const std::string later = linked(link, 10 * kDay);

  auto ids = [&](Millis start, Millis end, const std::vector<Calendar>& calendars) {
    std::vector<std::string> out;
    for (const Event& e : store->eventsWithURL(link, start, end, calendars)) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(0, kDay, {calendar}), std::vector<std::string>{exact});
  EXPECT_EQ(ids(0, kDay, {other, calendar}), (std::vector<std::string>{exact, elsewhere}));
  EXPECT_EQ(ids(0, 20 * kDay, {calendar}), (std::vector<std::string>{exact, later}));
  EXPECT_TRUE(store->eventsWithURL(link + "0", 5 * kDay, 6 * kDay, {calendar}).empty());

  // A repeating linked event comes once per occurrence, as from the range
  // query.
  const std::string daily = add(30 * kDay, 30 * kDay + kHour, 1, 3);
  db().exec("UPDATE events SET url = '" + link + "' WHERE id = '" + daily + "'");
  EXPECT_EQ(ids(29 * kDay, 40 * kDay, {calendar}), (std::vector<std::string>{daily, daily, daily}));

  // A new identifier: every other column stays, the old one finds nothing.
  const Event before = *store->eventWithIdentifier(exact);
  db().exec("UPDATE events SET id = 'MOVED' WHERE id = '" + exact + "'");
  EXPECT_FALSE(store->eventWithIdentifier(exact));
  const std::optional<Event> after = store->eventWithIdentifier("MOVED");
  ASSERT_TRUE(after);
  EXPECT_EQ(std::tie(after->calendarId, after->title, after->start, after->end, after->url, after->notes, after->status,
                     after->availability),
            std::tie(before.calendarId, before.title, before.start, before.end, before.url, before.notes, before.status,
                     before.availability));
  EXPECT_EQ(ids(0, kDay, {calendar}), std::vector<std::string>{"MOVED"});
  Event edited = *after;
  edited.notes = "saved under the new identifier";
  store->saveEvent(edited);
  EXPECT_EQ(db().eventById("MOVED")->notes, "saved under the new identifier");
}

TEST_F(EventTest, RepeatingEventsExpandInsideTheRangeOnly) {
  Millis nine = 9 * kHour, ten = 10 * kHour;
  std::string daily = add(nine, ten, 1, 5);          // days 0..4, 09:00-10:00
  add(nine, ten);                                    // day 0 only
  std::string weekly = add(nine, ten, 2, 2);         // days 0 and 2
  // From day 1 09:30 to day 3 09:00: day 3's occurrence only touches the end.
  EXPECT_EQ(query(kDay + 9 * kHour + 30 * 60'000, 3 * kDay + nine),
            (Spans{{daily, kDay + nine, kDay + ten},
                   {daily, 2 * kDay + nine, 2 * kDay + ten},
                   {daily, 3 * kDay + nine, 3 * kDay + ten},
                   {weekly, 2 * kDay + nine, 2 * kDay + ten}}));
  EXPECT_EQ(query(4 * kDay, 10 * kDay), (Spans{{daily, 4 * kDay + nine, 4 * kDay + ten}}));
  EXPECT_EQ(query(0, nine).size(), 3u);  // every first occurrence touches it

  auto first = store->eventWithIdentifier(daily);  // the first occurrence
  ASSERT_TRUE(first);
  EXPECT_EQ(first->start, nine);
  EXPECT_EQ(first->end, ten);
}

// Occurrences are computed, not walked: a near-endless daily series far in
// the future answers at once, and extreme values do not overflow.
TEST_F(EventTest, RepetitionArithmeticAtTheExtremes) {
  std::string endless = add(0, kHour, 1, 1'000'000'000'000);
  Millis far = 1'000'000 * kDay;
  EXPECT_EQ(query(far + 30 * 60'000, far + 2 * kDay),
            (Spans{{endless, far, far + kHour}, {endless, far + kDay, far + kDay + kHour},
                   {endless, far + 2 * kDay, far + 2 * kDay + kHour}}));

  db().deleteEvent(endless);
  std::string huge = add(0, kHour, 9'000'000'000'000'000'000, 3);
  EXPECT_EQ(query(0, LLONG_MAX), (Spans{{huge, 0, kHour}}));
  db().deleteEvent(huge);
  add(LLONG_MAX - 2 * kDay, LLONG_MAX - 2 * kDay + kHour, 1, 10);
  EXPECT_EQ(query(LLONG_MAX - 3 * kDay, LLONG_MAX).size(), 2u);  // later ones would pass the end of time
}

TEST_F(EventTest, RepetitionValuesBelowOneMeanOnce) {
  struct Case {
    std::optional<std::int64_t> days, count;
  } cases[] = {{0, 5}, {-1, 5}, {1, 0}, {1, -3}, {std::nullopt, 5}, {1, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    std::string id = add(0, kHour, c.days, c.count);
    EXPECT_EQ(query(0, 3 * kDay), (Spans{{id, 0, kHour}}));
    EXPECT_TRUE(query(kDay, 3 * kDay).empty());
    db().deleteEvent(id);
  }
}

TEST_F(EventTest, EventsOfMissingCalendarsDoNotExist) {
  Calendar gone{"GONE", "Gone", calendar.source, true};
  std::string orphan = add(0, kHour, std::nullopt, std::nullopt, "GONE");
  db().addSource("DOOMED", "Doomed", kSourceCalDAV);
  db().addCalendar("DOOMED-CAL", "Doomed", "DOOMED");
  Calendar doomed = *store->calendarWithIdentifier("DOOMED-CAL");
  std::string dropped = add(0, kHour, 1, 3, doomed.id);
  ASSERT_EQ(query(0, kDay, {doomed}).size(), 2u);
  db().deleteSource("DOOMED");

  EXPECT_TRUE(query(0, kDay, {gone, doomed}).empty());
  EXPECT_FALSE(store->eventWithIdentifier(orphan));
  EXPECT_FALSE(store->eventWithIdentifier(dropped));
  Event event;
  event.calendarId = "GONE";
  EXPECT_THROW(store->saveEvent(event), StoreError);
  Event update;
  update.id = orphan;
  update.calendarId = "GONE";
  update.title = "new";
  EXPECT_THROW(store->saveEvent(update), StoreError);
  EXPECT_EQ(db().eventById(orphan)->title, "event");
  EXPECT_EQ(db().eventCount(), 2);
}

// A full sync as a test plays it: the calendar and its events take a new
// identifier together; the old one finds nothing, the new one everything.
TEST_F(EventTest, CalendarUnderANewIdentifierKeepsItsEvents) {
  const std::string single = add(0, kHour), daily = add(kHour, 2 * kHour, 1, 3);
  db().changeCalendarIdentifier(calendar.id, "SYNCED");
  EXPECT_FALSE(store->calendarWithIdentifier(calendar.id));
  const std::optional<Calendar> synced = store->calendarWithIdentifier("SYNCED");
  ASSERT_TRUE(synced);
  EXPECT_EQ(std::tie(synced->title, synced->source.id, synced->writable),
            std::tie(calendar.title, calendar.source.id, calendar.writable));
  EXPECT_TRUE(query(0, 3 * kDay).empty());  // asked for under the old identifier
  EXPECT_EQ(query(0, 3 * kDay, {*synced}).size(), 4u);
  EXPECT_EQ(store->eventWithIdentifier(single)->calendarId, "SYNCED");
  EXPECT_EQ(store->eventWithIdentifier(daily)->calendarId, "SYNCED");
}

TEST_F(EventTest, SaveNewEvent) {
  Event event;
  event.calendarId = calendar.id;
  event.title = "Interview";
  event.start = 5000;
  event.end = 6000;
  event.url = "orbelix-calendar://command/C";
  event.notes = std::nullopt;
  event.status = kStatusConfirmed;
  event.availability = kAvailabilityBusy;
  store->saveEvent(event);
  EXPECT_TRUE(isStoreIdentifier(event.id)) << event.id;

  auto row = db().eventById(event.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->calendarId, calendar.id);
  EXPECT_EQ(row->title, "Interview");
  EXPECT_EQ(row->start, 5000);
  EXPECT_EQ(row->end, 6000);
  EXPECT_EQ(row->url, "orbelix-calendar://command/C");
  EXPECT_EQ(row->notes, std::nullopt);
  EXPECT_EQ(row->status, kStatusNone);  // the store's, not the saved value's
  EXPECT_EQ(row->availability, kAvailabilityBusy);
  EXPECT_EQ(row->repeatDays, std::nullopt);
  EXPECT_EQ(store->eventWithIdentifier(event.id)->title, "Interview");

  Event second = event;
  second.id.clear();
  store->saveEvent(second);
  EXPECT_NE(second.id, event.id);
  EXPECT_EQ(db().eventCount(), 2);
}

TEST_F(EventTest, SaveExistingEventUpdatesItsRow) {
  EventRow row;
  row.calendarId = calendar.id;
  row.title = "old";
  row.start = 1000;
  row.end = 2000;
  row.notes = "first";
  row.status = kStatusTentative;
  std::string id = db().addEvent(row);

  Event event = *store->eventWithIdentifier(id);
  event.calendarId = other.id;  // not moved: only the listed fields change
  event.title = "new";
  event.start = 3000;
  event.end = 4000;
  event.url = "orbelix-calendar://command/D";
  event.notes = "first\n\nsecond";
  event.availability = kAvailabilityUnavailable;
  store->saveEvent(event);
  EXPECT_EQ(event.id, id);

  auto stored = db().eventById(id);
  EXPECT_EQ(stored->calendarId, calendar.id);
  EXPECT_EQ(stored->title, "new");
  EXPECT_EQ(stored->start, 3000);
  EXPECT_EQ(stored->end, 4000);
  EXPECT_EQ(stored->url, "orbelix-calendar://command/D");
  EXPECT_EQ(stored->notes, "first\n\nsecond");
  EXPECT_EQ(stored->availability, kAvailabilityUnavailable);
  EXPECT_EQ(stored->status, kStatusTentative);
  EXPECT_EQ(db().eventCount(), 1);

  Event unknown = event;
  unknown.id = "NO-SUCH-EVENT";
  EXPECT_THROW(store->saveEvent(unknown), StoreError);
  EXPECT_EQ(db().eventCount(), 1);
}

// EventKit's status is read-only (a new event's is "none") and a save does
// not move an event: the stand-in and the unit tests' fake leave both to the
// store alike, whatever the saved value carries.
TEST_F(EventTest, SaveTakesNoStatusAndMovesNothingInTheStandInAndTheFake) {
  FakeCalendarStore fake;
  fake.addSource(calendar.source.id, calendar.source.title, calendar.source.type);
  fake.addCalendar(calendar.id, calendar.title, calendar.source.id);
  fake.addCalendar(other.id, other.title, other.source.id);
  const std::pair<CalendarStore*, std::function<void(const std::string&, int)>> stores[] = {
      {store.get(),
       [this](const std::string& id, int status) {
         db().exec("UPDATE events SET status = " + std::to_string(status) + " WHERE id = '" + id + "'");
       }},
      {&fake, [&fake](const std::string& id, int status) { fake.find(id)->status = status; }},
  };
  for (const auto& [s, setStoredStatus] : stores) {
    SCOPED_TRACE(s == &fake ? "fake" : "stand-in");
    Event event;
    event.calendarId = calendar.id;
    event.status = kStatusConfirmed;
    s->saveEvent(event);
    EXPECT_EQ(s->eventWithIdentifier(event.id)->status, kStatusNone);

    setStoredStatus(event.id, kStatusTentative);
    event.status = kStatusCancelled;
    event.calendarId = other.id;
    event.title = "saved again";
    s->saveEvent(event);
    const std::optional<Event> saved = s->eventWithIdentifier(event.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "saved again");
    EXPECT_EQ(saved->status, kStatusTentative);
    EXPECT_EQ(saved->calendarId, calendar.id);
  }
}

// A CalDAV calendar keeps whole seconds, as its server does: a time with a
// fraction is kept as the earlier whole second, on a new event and on a
// saved one; a local calendar keeps the milliseconds.
TEST_F(EventTest, CalDAVCalendarsKeepWholeSeconds) {
  db().addSource("DAV", "iCloud", kSourceCalDAV);
  const Calendar dav = store->createCalendar("Work", Source{"DAV", "iCloud", kSourceCalDAV});
  struct Case {
    Millis start, end;
    Millis localStart, localEnd, davStart, davEnd;
  };
  const Case cases[] = {
      {5250, 6999, 5250, 6999, 5000, 6000},
      {5000, 6000, 5000, 6000, 5000, 6000},
      {-1250, -1, -1250, -1, -2000, -1000},  // before 1970: still the earlier second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    for (const Calendar* target : {static_cast<const Calendar*>(&calendar), &dav}) {
      const bool isDav = target == &dav;
      Event event;
      event.calendarId = target->id;
      event.start = c.start;
      event.end = c.end;
      store->saveEvent(event);
      auto row = db().eventById(event.id);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->start, isDav ? c.davStart : c.localStart);
      EXPECT_EQ(row->end, isDav ? c.davEnd : c.localEnd);
      // Saved again, with its times as given once more.
      event.start = c.start;
      event.end = c.end;
      store->saveEvent(event);
      row = db().eventById(event.id);
      EXPECT_EQ(row->start, isDav ? c.davStart : c.localStart);
      EXPECT_EQ(row->end, isDav ? c.davEnd : c.localEnd);
    }
  }
}

TEST_F(EventTest, SavingIntoAReadOnlyCalendarFails) {
  std::string id = add(0, kHour);
  db().setCalendarWritable(calendar.id, false);
  Event added;
  added.calendarId = calendar.id;
  EXPECT_THROW(store->saveEvent(added), StoreError);
  EXPECT_TRUE(added.id.empty());
  Event changed = *store->eventWithIdentifier(id);
  changed.title = "changed";
  EXPECT_THROW(store->saveEvent(changed), StoreError);
  EXPECT_EQ(db().eventById(id)->title, "event");
  EXPECT_EQ(db().eventCount(), 1);
}

TEST_F(EventTest, SaveEventFaultStoresNothing) {
  std::string id = add(0, kHour);
  db().setFault("save_event");
  Event added;
  added.calendarId = calendar.id;
  EXPECT_THROW(store->saveEvent(added), StoreError);
  Event changed = *store->eventWithIdentifier(id);
  changed.notes = "more";
  EXPECT_THROW(store->saveEvent(changed), StoreError);
  EXPECT_EQ(db().eventCount(), 1);
  EXPECT_EQ(db().eventById(id)->notes, std::nullopt);
  db().clearFault("save_event");
  EXPECT_NO_THROW(store->saveEvent(added));
}

TEST_F(EventTest, FindSavedEventFaultHidesOnlyThisProcessesSaves) {
  std::string foreign = add(0, kHour);
  Event mine;
  mine.calendarId = calendar.id;
  store->saveEvent(mine);
  Event updated = *store->eventWithIdentifier(foreign);
  store->saveEvent(updated);

  db().setFault("find_saved_event");
  EXPECT_FALSE(store->eventWithIdentifier(mine.id));
  EXPECT_FALSE(store->eventWithIdentifier(updated.id));
  auto another = CalendarStore::Create();  // another process saved nothing
  EXPECT_TRUE(another->eventWithIdentifier(mine.id));
  EXPECT_EQ(store->eventsInRange(0, kHour, {calendar}).size(), 2u);  // only lookups by id
  db().clearFault("find_saved_event");
  EXPECT_TRUE(store->eventWithIdentifier(mine.id));
}

TEST_F(EventTest, NotesReadbackFaultAddsOneSpace) {
  db().setFault("notes_readback");
  Event event;
  event.calendarId = calendar.id;
  event.notes = "text";
  store->saveEvent(event);
  EXPECT_EQ(db().eventById(event.id)->notes, "text ");
  event.notes = "text\n\nmore";
  store->saveEvent(event);
  EXPECT_EQ(store->eventWithIdentifier(event.id)->notes, "text\n\nmore ");
  Event none;
  none.calendarId = calendar.id;
  store->saveEvent(none);
  EXPECT_EQ(db().eventById(none.id)->notes, std::nullopt);
}

TEST_F(EventTest, CrashAfterSaveEventKillsTheProcessAfterTheCommit) {
  db().setFault("crash_after_save_event");
  std::string calendarId = calendar.id;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child = CalendarStore::Create();
    Event event;
    event.calendarId = calendarId;
    event.title = "saved before the crash";
    try {
      child->saveEvent(event);
    } catch (...) {
      _exit(3);
    }
    _exit(0);  // not reached while the fault is on
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  auto events = db().allEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "saved before the crash");
}

// A save waits for a lock that another connection holds for a while.
TEST_F(EventTest, SaveWaitsForAnotherWriter) {
  db().exec("BEGIN IMMEDIATE");
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    db().exec("COMMIT");
  });
  Event event;
  event.calendarId = calendar.id;
  EXPECT_NO_THROW(store->saveEvent(event));
  writer.join();
  EXPECT_EQ(db().eventCount(), 1);
}

}  // namespace
}  // namespace orbelix::calendar

// The SQLite calendar store against real database files in temporary folders.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "calendar_store.h"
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

}  // namespace
}  // namespace orbelix::calendar

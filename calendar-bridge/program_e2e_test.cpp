// calendar-bridge's --version answer, its property list's version, and the
// opt-in diagnostics on standard error, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge_run_fake.h"
#include "diagnostics.h"
#include "embedded_plist.h"
#include "fields.h"
#include "version.h"
#include "version_answer.h"

namespace orbelix::calendar::e2e {
namespace {

namespace fs = std::filesystem;
using orbelix::testing::ChildOptions;
using orbelix::testing::ChildProcess;
using orbelix::testing::ChildResult;
using orbelix::testing::runProgram;
using Json = nlohmann::json;

const std::string kTitle = "Zanzibar-Title-7731";
const std::string kNotes = "Quokka-Notes-9142";

bool isEmptyDirectory(const std::string& path) { return fs::is_empty(path); }

TEST(CalendarBridgeVersion, OnlyArgumentPrintsTheVersionAndTouchesNothing) {
  testing::TempDir cwd;
  ChildOptions options;
  options.args = {"--version"};
  options.workingDirectory = cwd.path();
  options.setEnv["ORBELIX_CALENDAR_DB"] = cwd.file("calendar.db");
  options.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  // Standard input stays open and is never written: the answer must not
  // wait for it.
  ChildProcess bridge(kBridge, options);
  const ChildResult result = bridge.wait(std::chrono::seconds(5));
  EXPECT_FALSE(result.timedOut);
  testing::expectVersionAnswer(result.out, "calendar-bridge");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(isEmptyDirectory(cwd.path()));
}

struct OtherSpellings : BridgeTest {};

TEST_F(OtherSpellings, AreBindingDirectoriesOrTooManyArguments) {
  // Taken as a binding directory, as any other name.
  for (const std::string name : {"-v", "--version=x", "--VERSION", "--version "}) {
    SCOPED_TRACE(name);
    const ChildResult result = bridge({name}, "[]", root.path());
    EXPECT_EQ(result.out, failure("Неверный запрос"));
    EXPECT_TRUE(fs::is_regular_file(root.file(name + "/.lock")));
  }
  // With a second argument: the argument rule, and nothing created.
  for (const auto& args : {std::vector<std::string>{"--version", "x"}, std::vector<std::string>{"x", "--version"}}) {
    const ChildResult result = bridge(args, R"({"action":"status"})", root.path());
    EXPECT_EQ(result.out, failure("Не указан каталог привязки"));
    EXPECT_FALSE(fs::exists(root.file("--version")));
    EXPECT_FALSE(fs::exists(root.file("x")));
  }
}

TEST_F(OtherSpellings, PropertyListCarriesTheVersion) {
#ifdef __APPLE__
  GTEST_SKIP() << "reads the ELF section; a Mac's linkage test reads the Mach-O one";
#endif
  const std::string plist = testing::embeddedInfoPlist(kBridge, root);
  for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"})
    EXPECT_NE(plist.find(testing::plistEntry(key, std::string(program::kVersion))), std::string::npos) << key;
}

// A configured binding directory with diagnostics on or off.
struct Diagnostics : BridgeTest {
  void SetUp() override {
    db.setSetting("authorization", "3");
    const Json configure = {{"action", "configure"},
                            {"calendarIds", {db.defaultCalendarId()}},
                            {"sourceId", db.sourceOfType(kSourceLocal)}};
    ASSERT_EQ(run(configure.dump(), false).out, R"({"data":{"configured":true},"ok":true})");
  }
  ChildResult run(const std::string& input, bool diagnostics, std::vector<std::string> args = {}) {
    ChildOptions o = options(args.empty() ? std::vector<std::string>{binding()} : std::move(args));
    if (diagnostics) o.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
    return runProgram(kBridge, input, o);
  }
  // The request without the variable, then again with it (a create or an
  // append under a new command id: a refused one leaves its receipt): the
  // same reply either way. Returns what standard error carried the second
  // time.
  std::string diagnosed(const std::function<std::string()>& input, const std::string& expectedReply) {
    const ChildResult quiet = run(input(), false);
    EXPECT_EQ(quiet.out, expectedReply);
    EXPECT_EQ(quiet.err, "");
    const ChildResult loud = run(input(), true);
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_EQ(loud.exitCode, quiet.exitCode);
    return loud.err;
  }
  std::string diagnosed(const std::string& input, const std::string& expectedReply) {
    return diagnosed([&] { return input; }, expectedReply);
  }
  // A command id not used before in the test.
  std::string newId() {
    const std::string number = std::to_string(++commands);
    return std::string(8 - number.size(), '0') + number + "-1111-4111-8111-111111111111";
  }
  std::string create() { return create(newId()).dump(); }
  Json create(const std::string& id) {
    using namespace std::chrono;
    const Millis hour = 3'600'000;
    const Millis now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const Millis start = (now / hour + 48 + 2 * commands) * hour;  // a free hour for each
    return {{"action", "create"}, {"id", id}, {"fingerprint", "fp"}, {"start", fields::iso(start)},
            {"end", fields::iso(start + hour)}, {"title", kTitle}};
  }
  StoreDb db{database()};
  int commands = 0;
};

TEST_F(Diagnostics, OneLinePerFailureWithTheDetailTheReplyLacks) {
  // The store's own refusal, then SQLite's, each under the action.
  db.setFault("save_event");
  EXPECT_EQ(diagnosed([&] { return create(); }, kGeneric),
            "calendar-bridge: create: calendar store: saving the event failed (fault)\n");
  db.clearFault("save_event");
  db.exec("CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  EXPECT_EQ(diagnosed([&] { return create(); }, kGeneric),
            "calendar-bridge: create: sqlite 1811: calendar store: refused by trigger\n");
  db.exec("DROP TRIGGER refuse");

  // The frame's own checks, and a request that cannot be parsed.
  EXPECT_EQ(diagnosed("{\"title\":\"" + kTitle + "\",", kGeneric), "calendar-bridge: request: json 101\n");
  EXPECT_EQ(diagnosed(R"({"action":"spoon"})", failure("Неизвестная команда календаря")),
            "calendar-bridge: request: refused\n");
  {
    // The lock held as another request would hold it.
    const int held = ::open((binding() + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(diagnosed("[]", kBusy), "calendar-bridge: lock: refused: " + program::errnoDetail(EWOULDBLOCK) + "\n");
    ::close(held);
  }
  testing::writeFile(root.file("file"), "");
  EXPECT_EQ(run("[]", true, {root.file("file")}).err,
            "calendar-bridge: binding-directory: errno " + std::to_string(ENOTDIR) + ": binding directory: " +
                std::strerror(ENOTDIR) + "\n");
  // A reply with nowhere to go: standard output closed.
  ChildOptions shell = options({"-c", "exec '" + kBridge + "' '" + binding() + "' >&-"});
  shell.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  EXPECT_EQ(runProgram("/bin/sh", R"({"action":"status"})", shell).err,
            "calendar-bridge: reply-write: " + program::errnoDetail(EBADF) + "\n");
  const ChildResult noArgument = runProgram(kBridge, "", [] {
    ChildOptions o;
    o.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
    return o;
  }());
  EXPECT_EQ(noArgument.err, "calendar-bridge: argument: refused: 0 arguments\n");
}

TEST_F(Diagnostics, NoCalendarContentInALine) {
  const std::string id = newId();
  ASSERT_EQ(run(create(id).dump(), false).exitCode, 0);
  db.setFault("save_event");
  const auto append = [&] {
    return Json{{"action", "appendNotes"}, {"id", newId()}, {"targetCommandId", id}, {"fingerprint", "nfp"},
                {"notes", kNotes}}
        .dump();
  };
  std::string err = diagnosed(append, kGeneric);
  EXPECT_EQ(err, "calendar-bridge: appendNotes: calendar store: saving the event failed (fault)\n");
  err += diagnosed([&] { return create(); }, kGeneric);
  // Requests that fail to parse inside the title or the notes: the JSON
  // library's own message would quote them.
  err += diagnosed("{\"action\":\"create\",\"title\":\"" + kTitle, kGeneric);
  err += diagnosed("{\"action\":\"appendNotes\",\"notes\":\"" + kNotes + "\x01\"}", kGeneric);
  for (const std::string& content : {kTitle, kNotes, std::string("Orbelix")}) EXPECT_EQ(err.find(content), std::string::npos) << err;
}

TEST_F(Diagnostics, EachWayTheAppointmentNoLongerMatchesIsNamed) {
  // One sentence each for a repeated create and for an append whatever
  // failed; the line names the check.
  const std::string changed = failure("Ранее созданная встреча удалена или изменена. Проверьте её вручную");
  const std::string notFound = failure("Рабочая встреча не найдена или перенесена в другой календарь");
  const std::string line = "calendar-bridge: ";
  const std::string id = newId();
  const Json original = create(id);
  ASSERT_EQ(run(original.dump(), false).exitCode, 0);
  const auto append = [&] {
    return Json{{"action", "appendNotes"}, {"id", "99999999-2222-4222-8222-222222222222"}, {"targetCommandId", id},
                {"fingerprint", "nfp"}, {"notes", kNotes}}
        .dump();
  };
  Json later = original;
  later["end"] = fields::iso(fields::instant(&original["end"]) + 60'000);
  EXPECT_EQ(diagnosed(later.dump(), changed), line + "create: refused: the event's times are not the request's\n");
  Json retitled = original;
  retitled["title"] = "Other";
  EXPECT_EQ(diagnosed(retitled.dump(), changed), line + "create: refused: the event's title is not the request's\n");

  db.exec("UPDATE calendars SET writable = 0");
  EXPECT_EQ(diagnosed(append, notFound), line + "appendNotes: refused: the work calendar is missing or read-only\n");
  db.exec("UPDATE calendars SET writable = 1");
  db.exec("UPDATE events SET url = 'orbelix-calendar://command/other'");
  EXPECT_EQ(diagnosed(original.dump(), changed), line + "create: refused: the event's link is not the command's\n");
  EXPECT_EQ(diagnosed(append, notFound), line + "appendNotes: refused: the event's link is not the command's\n");
  db.exec("DELETE FROM events");
  const std::string gone = "refused: no event by the receipt's identifier or the command link\n";
  EXPECT_EQ(diagnosed(original.dump(), changed), line + "create: " + gone);
  EXPECT_EQ(diagnosed(append, notFound), line + "appendNotes: " + gone);
}

TEST_F(Diagnostics, OnlyForExactlyOne) {
  db.setFault("save_event");
  for (const std::string value : {"", "0", "01", "1 ", " 1", "true", "yes", "2"}) {
    SCOPED_TRACE("[" + value + "]");
    ChildOptions o = options({binding()});
    o.setEnv["ORBELIX_DIAGNOSTICS"] = value;
    const ChildResult result = runProgram(kBridge, create(), o);
    EXPECT_EQ(result.out, kGeneric);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace orbelix::calendar::e2e

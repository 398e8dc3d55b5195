// The stand-in behind EventSystem on machines without the Apple frameworks.
#ifdef __linux__

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "event_system.h"

namespace orbelix::input {
namespace {

using orbelix::testing::readFile;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

// Sets (or with nullopt removes) one variable for the life of the object.
class Env {
 public:
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(StandIn, DisplayBoundsFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    DisplayBounds bounds;
  };
  const DisplayBounds none{0, 0, 0, 0};
  const std::vector<Case> cases = {
      {std::nullopt, {0, 0, 1920, 1080}},
      {"", {0, 0, 1920, 1080}},
      {"10,-20,800.5,+600", {10, -20, 800.5, 600}},
      {"-0.25,.5,1.,0", {-0.25, 0.5, 1, 0}},
      {"1,2,3", none},
      {"1,2,3,4,", none},
      {"1,2,3,4,5", none},
      {",2,3,4", none},
      {"a,2,3,4", none},
      {"1e3,2,3,4", none},
      {" 1,2,3,4", none},
      {"1,2,3,4 ", none},
      {"+-1,2,3,4", none},
      {"++1,2,3,4", none},
      {"inf,2,3,4", none},
      {"1,2,nan,4", none},
      {"0x10,2,3,4", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    Env display("ORBELIX_INPUT_DISPLAY", c.value);
    DisplayBounds b = EventSystem::Create()->mainDisplayBounds();
    EXPECT_EQ(b.x, c.bounds.x);
    EXPECT_EQ(b.y, c.bounds.y);
    EXPECT_EQ(b.width, c.bounds.width);
    EXPECT_EQ(b.height, c.bounds.height);
  }
}

TEST(StandIn, KeyboardTypeFromTheEnvironmentElseAnsi) {
  const std::vector<std::pair<std::optional<std::string>, KeyboardType>> cases = {
      {std::nullopt, KeyboardType::Ansi}, {"", KeyboardType::Ansi},    {"ansi", KeyboardType::Ansi},
      {"iso", KeyboardType::Iso},         {"jis", KeyboardType::Jis},  {"ISO", KeyboardType::Ansi},
      {"iso ", KeyboardType::Ansi},
  };
  for (const auto& [value, type] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    Env keyboard("ORBELIX_INPUT_KEYBOARD", value);
    EXPECT_EQ(EventSystem::Create()->keyboardType(), type);
  }
}

TEST(StandIn, DoubleClickIntervalIsHalfASecond) {
  EXPECT_EQ(EventSystem::Create()->doubleClickInterval(), std::chrono::milliseconds(500));
}

TEST(StandIn, TrustedUnlessZero) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, true}, {"", true}, {"0", false}, {"1", true}, {"00", true}, {"false", true}};
  for (const auto& [value, trusted] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    Env env("ORBELIX_INPUT_TRUSTED", value);
    EXPECT_EQ(EventSystem::Create()->isTrusted(true), trusted);
  }
}

// The two answers are the system's own, each from its variable.
TEST(StandIn, PostingAllowedUnlessZeroWhateverTheTrust) {
  struct Case {
    std::optional<std::string> trusted, allowed;
    bool isTrusted, mayPost;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true, true}, {"1", "", true, true},  {"1", "0", true, false},
      {"0", std::nullopt, false, true},         {"0", "0", false, false}, {"", "00", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trusted.value_or("(unset)") + " / " + c.allowed.value_or("(unset)"));
    Env trusted("ORBELIX_INPUT_TRUSTED", c.trusted);
    Env allowed("ORBELIX_INPUT_POST_ALLOWED", c.allowed);
    auto system = EventSystem::Create();
    EXPECT_EQ(system->isTrusted(true), c.isTrusted);
    EXPECT_EQ(system->mayPost(true), c.mayPost);
  }
}

TEST(StandIn, EventLogLinesAreAppendedOnlyOncePosting) {
  TempDir dir;
  std::string log = dir.file("events.log");
  Env events("ORBELIX_INPUT_EVENTS", log);
  Env limit("ORBELIX_INPUT_EVENT_LIMIT", std::nullopt);

  auto system = EventSystem::Create();
  system->isTrusted(true);
  system->mainDisplayBounds();
  EXPECT_FALSE(fileExists(log));

  // Flags, event numbers and movement are not logged; a click state only from 2 on.
  EXPECT_TRUE(system->postMouse(6, 1.2207217517357138, -0.5, 0, 0, 0, 1, -399, 0));
  EXPECT_TRUE(system->postMouse(5, 100000, 1e-7, 2, 0, 0, 0, 0, kFlagCommand));
  EXPECT_TRUE(system->postScroll(120, -10, kFlagOption | kFlagControl));
  EXPECT_TRUE(system->postKey(56, true, kFlagShift));
  EXPECT_TRUE(system->postKey(0, false, kFlagCapsLock));
  EXPECT_TRUE(system->postMouse(1, 400, 300, 0, 1, 0, 0, 0, 0));
  EXPECT_TRUE(system->postMouse(2, 400, 300, 0, 2, 0, 0, 0, 0));
  EXPECT_TRUE(system->postMouse(25, -1.5, 0, 2, 12, 0, 0, 0, kFlagShift));
  // A drag carries its press's count; no event number is logged.
  EXPECT_TRUE(system->postMouse(6, 1, 2, 0, 2, 17, 3, -4, 0));
  EXPECT_TRUE(system->postMouse(26, 1, 2, 2, 1, 18, 0, 0, 0));
  const std::string expected =
      "mouse 6 1.2207217517357138 -0.5 0\n"
      "mouse 5 100000 0.0000001 2\n"
      "scroll 120 -10\n"
      "key 56 down\n"
      "key 0 up\n"
      "mouse 1 400 300 0\n"
      "mouse 2 400 300 0 2\n"
      "mouse 25 -1.5 0 2 12\n"
      "mouse 6 1 2 0 2\n"
      "mouse 26 1 2 2\n";
  EXPECT_EQ(readFile(log), expected);
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second process appends to what is there.
  auto next = EventSystem::Create();
  EXPECT_TRUE(next->postScroll(0, 0, 0));
  EXPECT_EQ(readFile(log), expected + "scroll 0 0\n");
}

TEST(StandIn, PositionsKeepEveryDigit) {
  // Every digit, never an exponent, even at the ends of the double range.
  TempDir dir;
  Env events("ORBELIX_INPUT_EVENTS", dir.file("log"));
  EXPECT_TRUE(EventSystem::Create()->postMouse(5, 1.7976931348623157e308, -4.9406564584124654e-324, 0, 0, 0, 0, 0, 0));
  std::string extreme = readFile(dir.file("log"));
  // DBL_MAX has 309 integer digits, the smallest subnormal 324 decimals.
  EXPECT_EQ(extreme.rfind("mouse 5 17976931348623157", 0), 0u) << extreme;
  EXPECT_EQ(extreme.substr(8 + 309), " -0." + std::string(323, '0') + "5 0\n");
  EXPECT_EQ(extreme.find_first_not_of("0123456789", 8), 8u + 309);
}

TEST(StandIn, EventLimitFailsLaterCreations) {
  TempDir dir;
  std::string log = dir.file("events.log");
  Env events("ORBELIX_INPUT_EVENTS", log);
  {
    Env limit("ORBELIX_INPUT_EVENT_LIMIT", "2");
    auto system = EventSystem::Create();
    EXPECT_TRUE(system->postKey(1, true, 0));
    EXPECT_TRUE(system->postScroll(1, 1, 0));
    EXPECT_FALSE(system->postKey(1, false, 0));
    EXPECT_FALSE(system->postMouse(5, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(readFile(log), "key 1 down\nscroll 1 1\n");
  }
  {
    Env limit("ORBELIX_INPUT_EVENT_LIMIT", "0");
    EXPECT_FALSE(EventSystem::Create()->postKey(1, true, 0));
  }
  for (const char* unreadable : {"", "abc", "-1", "+3", "3 "}) {
    SCOPED_TRACE(unreadable);
    Env limit("ORBELIX_INPUT_EVENT_LIMIT", unreadable);
    auto system = EventSystem::Create();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(system->postKey(1, true, 0));
  }
}

TEST(StandIn, UnwritableLogLosesEventsSilently) {
  TempDir dir;
  writeFile(dir.file("file"), "");
  for (std::string path : {dir.file("missing/events.log"), dir.file("file/events.log"), dir.path()}) {
    Env events("ORBELIX_INPUT_EVENTS", path);
    auto system = EventSystem::Create();
    EXPECT_TRUE(system->postKey(0, true, 0));
    EXPECT_TRUE(system->postMouse(5, 0, 0, 0, 0, 0, 0, 0, 0));
  }
  EXPECT_FALSE(fileExists(dir.file("missing")));
}

TEST(StandIn, EventThatCannotBeLoggedWholeIsLostWhole) {
  // A file size limit cuts a write short, as a full disk does: in a child
  // process, with the limit's signal ignored so that the write returns.
  TempDir dir;
  const std::string log = dir.file("events.log");
  const std::string before = "key 1 down\n";
  writeFile(log, before);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = before.size() + 10;
    const rlimit size{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(2);
    ::setenv("ORBELIX_INPUT_EVENTS", log.c_str(), 1);
    auto system = EventSystem::Create();
    const bool posted = system->postMouse(5, 1.2207217517357138, 0, 0, 0, 0, 0, 0, 0)  // 35 bytes: cut at 10
                        && system->postKey(0, false, 0)                     // 9 bytes: fits
                        && system->postScroll(120, -10, 0);                 // 15 bytes: cut at 1
    ::_exit(posted ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);  // the post succeeds though the log lost it
  EXPECT_EQ(readFile(log), before + "key 0 up\n");
}

}  // namespace
}  // namespace orbelix::input

#endif  // __linux__

// calendar-bridge end to end: the real executable, its argument, binding
// directory, request lock, standard input and the one reply.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "bridge_run_fake.h"

namespace orbelix::calendar::e2e {
namespace {

namespace fs = std::filesystem;
using orbelix::testing::ChildProcess;
using orbelix::testing::ChildResult;
using orbelix::testing::readFile;
using orbelix::testing::writeFile;

const std::string kInvalidRequest = failure("Неверный запрос");
const std::string kInvalidAction = failure("Неверное поле action");

using ProcessTest = BridgeTest;

// Holds the request lock of a binding directory, as another helper would.
struct HeldLock {
  explicit HeldLock(const std::string& directory) {
    fs::create_directories(directory);
    fd = ::open((directory + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd); }
  int fd = -1;
};

TEST_F(ProcessTest, ExactlyOneArgument) {
  const std::string expected = R"({"ok":false,"error":"Не указан каталог привязки"})";
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{binding(), root.file("other")}}) {
    ChildResult result = bridge(args, R"({"action":"status"})");
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_FALSE(fs::exists(binding()));
  EXPECT_FALSE(fs::exists(root.file("other")));
}

TEST_F(ProcessTest, CreatesTheBindingDirectoryAndParentsOwnerOnlyWhateverTheUmask) {
  const std::string nested = root.file("a/b/c");
  mode_t previous = ::umask(0777);  // inherited by the child
  ChildResult result = bridge({nested}, "[]");
  ::umask(previous);
  EXPECT_EQ(result.out, kInvalidRequest);
  for (const char* dir : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(root.file(dir)), 0700u) << dir;
  EXPECT_TRUE(fs::is_regular_file(nested + "/.lock"));
}

TEST_F(ProcessTest, KeepsAnExistingDirectoryAndCreatesTheLockFile0600) {
  fs::create_directory(binding());
  ASSERT_EQ(::chmod(binding().c_str(), 0755), 0);
  mode_t previous = ::umask(022);
  EXPECT_EQ(request("[]"), kInvalidRequest);
  ::umask(previous);
  EXPECT_EQ(modeOf(binding()), 0755u);
  EXPECT_EQ(modeOf(binding() + "/.lock"), 0600u);
  EXPECT_EQ(readFile(binding() + "/.lock"), "");
}

TEST_F(ProcessTest, RelativeBindingDirectoryIsTakenFromTheWorkingDirectory) {
  EXPECT_EQ(bridge({"rel/dir"}, "[]", root.path()).out, kInvalidRequest);
  EXPECT_TRUE(fs::is_regular_file(root.file("rel/dir/.lock")));
}

TEST_F(ProcessTest, BindingDirectoryThatCannotBeCreated) {
  writeFile(root.file("file"), "");
  for (const std::string& path : {root.file("file"), root.file("file/sub")}) {
    ChildResult result = bridge({path}, R"({"action":"status"})");
    EXPECT_EQ(result.out, kGeneric) << path;
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(ProcessTest, HeldLockOrUnopenableLockFileIsBusy) {
  {
    HeldLock held(binding());
    ChildResult result = bridge({binding()}, "[]");
    EXPECT_EQ(result.out, kBusy);
    EXPECT_EQ(result.exitCode, 1);
    // Another binding directory is not affected.
    EXPECT_EQ(bridge({root.file("other")}, "[]").out, kInvalidRequest);
  }
  EXPECT_EQ(request("[]"), kInvalidRequest);

  fs::create_directories(root.file("dirlock/.lock"));
  EXPECT_EQ(bridge({root.file("dirlock")}, "[]").out, kBusy);
}

TEST_F(ProcessTest, LockFileIsNeverFollowedThroughASymlink) {
  fs::create_directory(binding());
  writeFile(root.file("victim"), "");
  for (const std::string& target : {root.file("outside"), root.file("victim")}) {
    fs::remove(binding() + "/.lock");
    fs::create_symlink(target, binding() + "/.lock");
    EXPECT_EQ(request(R"({"action":"status"})"), kBusy) << target;
  }
  EXPECT_FALSE(fs::exists(root.file("outside")));
  EXPECT_EQ(modeOf(root.file("victim")) & 0200, 0200u);
}

TEST_F(ProcessTest, LockFileIs0600WhateverTheUmaskAndAReadOnlyOneIsMended) {
  const std::string status = R"({"action":"status"})";
  const std::string answer = R"({"data":{"authorized":false,"configured":false},"ok":true})";
  mode_t previous = ::umask(0277);  // inherited by the child: no owner write bit
  EXPECT_EQ(request(status), answer);
  EXPECT_EQ(modeOf(binding() + "/.lock"), 0600u);
  EXPECT_EQ(request(status), answer);
  ::umask(previous);

  for (mode_t old : {0400, 0000}) {
    ASSERT_EQ(::chmod((binding() + "/.lock").c_str(), old), 0);
    EXPECT_EQ(request(status), answer) << old;
    EXPECT_EQ(modeOf(binding() + "/.lock"), 0600u) << old;
  }
  // A mode that no build of ours gives is not ours to change.
  ASSERT_EQ(::chmod((binding() + "/.lock").c_str(), 0644), 0);
  EXPECT_EQ(request(status), answer);
  EXPECT_EQ(modeOf(binding() + "/.lock"), 0644u);
}

// A ".lock" that is a hard link to another file of the user's is not a lock
// file of ours: that file's mode is left alone.
TEST_F(ProcessTest, ReadOnlyLockFileWithAnotherNameIsNotMended) {
  fs::create_directory(binding());
  writeFile(root.file("victim"), "secret");
  ASSERT_EQ(::chmod(root.file("victim").c_str(), 0400), 0);
  ASSERT_EQ(::link(root.file("victim").c_str(), (binding() + "/.lock").c_str()), 0);
  request(R"({"action":"status"})");
  EXPECT_EQ(modeOf(root.file("victim")), 0400u);
  EXPECT_EQ(readFile(root.file("victim")), "secret");
}

TEST_F(ProcessTest, TemporaryFilesOfAnInterruptedSaveAreClearedUnderTheLock) {
  fs::create_directory(binding());
  const std::string stale = binding() + "/.selection.json.orbelix-tmp.Ab12Cd";
  writeFile(stale, "{\"calendar");
  {
    HeldLock held(binding());
    EXPECT_EQ(request("[]"), kBusy);
    EXPECT_TRUE(fs::exists(stale));  // not while another helper may be saving
  }
  EXPECT_EQ(request("[]"), kInvalidRequest);
  EXPECT_FALSE(fs::exists(stale));
}

// Started with standard output closed, the helper must not take descriptor 1
// for its lock file: the reply would then be written into ".lock", which
// carries no content, and a later helper started with standard input closed
// would read it back as its request. The reply itself is lost: exit status 1.
TEST_F(ProcessTest, ClosedStandardOutputNeverWritesIntoTheLockFile) {
  const std::string command = "printf '%s' '{\"action\":\"status\"}' | ORBELIX_CALENDAR_DB='" + database() + "' '" +
                              kBridge + "' '" + binding() + "' >&- 2>&-";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(binding() + "/.lock"), "");
}

TEST_F(ProcessTest, FullNonBlockingOutputStillGetsTheWholeReply) {
  StoreDb db(database());
  db.setSetting("authorization", "3");
  // A list reply of some 150 KB goes out in many partial writes.
  const std::string local = db.sourceOfType(kSourceLocal);
  for (int i = 0; i < 400; ++i) db.addCalendar("C-" + std::to_string(i), std::string(300, 'a' + i % 26), local);
  for (const std::string input : {R"({"action":"status"})", R"({"action":"list"})"}) {
    const std::string expected = request(input);
    testing::ChildOptions o = options({binding()});
    o.stdoutFull = true;
    ChildProcess child(kBridge, o);
    ASSERT_TRUE(child.write(input));
    child.closeStdin();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader comes late
    ChildResult result = child.wait();
    result.out.erase(0, result.out.find_first_not_of('\0'));
    EXPECT_EQ(result.out, expected) << input;
    EXPECT_EQ(result.exitCode, 0) << input;
  }
}

// The reply's content is decided before it is written; a reply that does not
// reach the parent whole only changes the exit status.
TEST_F(ProcessTest, ReplyThatCannotBeWrittenExitsOne) {
  for (const std::string input : {R"({"action":"status"})", "[]"}) {
    // A standard output on a full disk.
    ChildResult full =
        testing::runProgram("/bin/sh", input, options({"-c", "exec \"$0\" \"$1\" >/dev/full", kBridge, binding()}));
    EXPECT_EQ(full.exitCode, 1) << input;
    EXPECT_EQ(full.err, "") << input;
    // A parent that has closed its end: not killed by SIGPIPE, exit 1.
    ChildProcess child(kBridge, options({binding()}));
    child.closeStdout();
    ASSERT_TRUE(child.write(input));
    child.closeStdin();
    ChildResult closed = child.wait();
    EXPECT_EQ(closed.signal, 0) << input;
    EXPECT_EQ(closed.exitCode, 1) << input;
  }
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":false,"configured":false},"ok":true})");
}

TEST_F(ProcessTest, NonBlockingStandardInputWithLateBytesIsReadWhole) {
  int fds[2];
  ASSERT_TRUE(testing::closeOnExecPipe(fds));
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  testing::ChildOptions o = options({binding()});
  o.stdinFd = fds[0];
  ChildProcess child(kBridge, o);
  ::close(fds[0]);
  const std::string input = R"({"action":"status"})";
  for (std::size_t half : {std::size_t{0}, input.size() / 2}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string part = half == 0 ? input.substr(0, input.size() / 2) : input.substr(half);
    ASSERT_EQ(::write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
  }
  ::close(fds[1]);
  ChildResult result = child.wait();
  EXPECT_EQ(result.out, R"({"data":{"authorized":false,"configured":false},"ok":true})");
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProcessTest, RequestSizeLimitIsOneMebibyte) {
  auto padded = [](std::size_t size) {
    std::string head = R"({"pad":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_EQ(request(padded(1048576)), kInvalidAction);
  EXPECT_EQ(request(padded(1048577)), kInvalidRequest);
  ChildResult huge = bridge({binding()}, padded(8 * 1048576));  // read to the end, then refused
  EXPECT_EQ(huge.out, kInvalidRequest);
  EXPECT_EQ(huge.exitCode, 1);
}

TEST_F(ProcessTest, OnlyAJsonObjectIsARequest) {
  struct Case {
    std::string input;
    const std::string& reply;
  } cases[] = {
      {"", kGeneric},          {"5", kGeneric},          {"\"status\"", kGeneric},
      {"null", kGeneric},      {"true", kGeneric},       {"{", kGeneric},
      {"{} x", kGeneric},      {"{}/**/", kGeneric},     {"{\"action\":\"\xFF\"}", kGeneric},
      {std::string("{\"action\":\"status\"}\0junk", 24), kGeneric},
      // Half of a surrogate pair is no text, even in a member nobody reads.
      {R"({"action":"status","note":"\ud83d"})", kGeneric},
      {R"({"action":"status","note":"x\ude00y"})", kGeneric},
      {R"({"action":"status","note":"\ude00\ud83d"})", kGeneric},
      {R"({"action":"\ud83d"})", kGeneric},
      {"[]", kInvalidRequest}, {"[{\"action\":\"status\"}]", kInvalidRequest},
      {"{}", kInvalidAction},  {" {\"action\":5} \n", kInvalidAction},
      // A byte order mark is skipped only as the very first bytes.
      {"\xEF\xBB\xBF", kGeneric}, {" \xEF\xBB\xBF{\"action\":\"status\"}", kGeneric},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"action\":\"status\"}", kGeneric},
      {"{\xEF\xBB\xBF\"action\":\"status\"}", kGeneric},
      {"\xEF\xBB\xBF[]", kInvalidRequest}, {"\xEF\xBB\xBF{}", kInvalidAction},
  };
  for (const auto& c : cases) {
    ChildResult result = bridge({binding()}, c.input);
    EXPECT_EQ(result.out, c.reply) << c.input;
    EXPECT_EQ(result.exitCode, 1) << c.input;
  }
  // The whole pair is one character, and fine.
  EXPECT_EQ(request(R"({"action":"status","note":"\ud83d\ude00"})"),
            R"({"data":{"authorized":false,"configured":false},"ok":true})");
  EXPECT_EQ(request("\xEF\xBB\xBF{\"action\":\"status\"}"), R"({"data":{"authorized":false,"configured":false},"ok":true})");
}

TEST_F(ProcessTest, StatusReplyByteForByteAndWithoutAPrompt) {
  StoreDb db(database());
  db.setSetting("access_answer", "deny");
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":false,"configured":false},"ok":true})");
  EXPECT_EQ(db.setting("authorization"), "0");  // no access request was made

  for (const char* status : {"1", "2", "4"}) {
    db.setSetting("authorization", status);
    EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":false,"configured":false},"ok":true})");
    EXPECT_EQ(request(R"({"action":"list"})"), kNoAccess) << status;
  }
  db.setSetting("authorization", "3");
  writeFile(selectionFile(), "garbage");
  EXPECT_EQ(request(R"({"action":"status","extra":[1,2]})"), R"({"data":{"authorized":true,"configured":true},"ok":true})");
}

TEST_F(ProcessTest, DispatchOrderDecidesTheMessage) {
  StoreDb db(database());
  const std::string unknown = R"({"action":"Status"})";
  db.setSetting("authorization", "2");
  EXPECT_EQ(request(unknown), kNoAccess);
  db.setSetting("authorization", "3");
  EXPECT_EQ(request(unknown), kGeneric);  // no selection file
  const std::string calendar = db.defaultCalendarId();
  const std::string source = db.sourceOfType(kSourceLocal);
  EXPECT_EQ(request(R"({"action":"configure","calendarIds":[")" + calendar + R"("],"sourceId":")" + source + "\"}"),
            R"({"data":{"configured":true},"ok":true})");
  EXPECT_EQ(request(unknown), failure("Неизвестная команда календаря"));
  db.deleteCalendar(calendar);
  EXPECT_EQ(request(unknown), failure("Выбранный календарь недоступен. Проверьте подключение"));
  EXPECT_EQ(request(R"({"action":"snapshot"})"), failure("Выбранный календарь недоступен. Проверьте подключение"));
}

// Whether the process holds a flock, as the kernel lists it.
bool holdsFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string owner = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("FLOCK") != std::string::npos && line.find(owner) != std::string::npos) return true;
  return false;
}

TEST_F(ProcessTest, LockIsHeldWhileReadingAndWhileAuthorizeWaits) {
#ifndef __linux__
  GTEST_SKIP() << "reads the kernel's list of locks, which only Linux has (/proc/locks)";
#endif
  StoreDb db(database());
  db.setSetting("access_delay_ms", "3000");
  ChildProcess first(kBridge, options({binding()}));
  for (int i = 0; i < 500 && !holdsFlock(first.pid()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(holdsFlock(first.pid()));
  EXPECT_EQ(request("[]"), kBusy);  // the first is still reading its request

  first.write(R"({"action":"authorize"})");
  first.closeStdin();
  EXPECT_EQ(request(R"({"action":"status"})"), kBusy);  // the first waits for the answer
  ChildResult answered = first.wait();
  EXPECT_EQ(answered.out, R"({"data":{"authorized":true},"ok":true})");
  EXPECT_EQ(answered.exitCode, 0);
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":true,"configured":false},"ok":true})");
}

TEST_F(ProcessTest, InformationPropertyListIsEmbedded) {
#ifdef __APPLE__
  GTEST_SKIP() << "reads the ELF section; a Mac's linkage test reads the Mach-O one";
#endif
  const std::string dumped = root.file("Info.plist");
  const std::string command =
      "objcopy --dump-section __info_plist=" + dumped + " " + kBridge + " " + root.file("copy") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string plist = readFile(dumped);
  EXPECT_NE(plist.find("<key>CFBundleName</key>\n\t<string>calendar-bridge</string>"), std::string::npos);
  EXPECT_NE(plist.find("<key>CFBundleIdentifier</key>\n\t<string>com.orbelix.calendar-bridge</string>"),
            std::string::npos);
  EXPECT_NE(plist.find("<key>NSCalendarsFullAccessUsageDescription</key>\n\t<string>Orbelix проверяет занятость "
                       "выбранных календарей и создаёт интервью в отдельном календаре. Названия личных встреч не "
                       "передаются на сервер.</string>"),
            std::string::npos);
  EXPECT_NE(plist.find("<key>NSCalendarsUsageDescription</key>\n\t<string>Orbelix проверяет занятость и создаёт "
                       "интервью в отдельном календаре.</string>"),
            std::string::npos);
}

}  // namespace
}  // namespace orbelix::calendar::e2e

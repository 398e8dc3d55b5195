// calendar-bridge end to end: the real executable, its argument, binding
// directory, request lock, standard input and the one reply.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using orbelix::testing::ChildOptions;
using orbelix::testing::ChildResult;
using orbelix::testing::readFile;
using orbelix::testing::runProgram;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

const std::string kBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";
const std::string kGeneric = R"({"ok":false,"error":"Операция календаря не завершена. Проверьте доступ и подключение iCloud"})";
const std::string kBusy = R"({"ok":false,"error":"Календарь занят другой командой"})";
const std::string kInvalidRequest = R"({"ok":false,"error":"Неверный запрос"})";
const std::string kInvalidAction = R"({"ok":false,"error":"Неверное поле action"})";

unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

struct ProcessTest : ::testing::Test {
  ChildResult bridge(const std::vector<std::string>& args, const std::string& input,
                     const std::string& workingDirectory = "") {
    ChildOptions options;
    options.args = args;
    options.setEnv["ORBELIX_CALENDAR_DB"] = root.file("calendar.db");
    options.workingDirectory = workingDirectory;
    ChildResult result = runProgram(kBridge, input, options);
    EXPECT_EQ(result.err, "");
    return result;
  }
  ChildResult request(const std::string& input) { return bridge({binding()}, input); }
  std::string binding() const { return root.file("binding"); }
  TempDir root;
};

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
  EXPECT_EQ(request("[]").out, kInvalidRequest);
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
    ChildResult result = request("[]");
    EXPECT_EQ(result.out, kBusy);
    EXPECT_EQ(result.exitCode, 1);
    // Another binding directory is not affected.
    EXPECT_EQ(bridge({root.file("other")}, "[]").out, kInvalidRequest);
  }
  EXPECT_EQ(request("[]").out, kInvalidRequest);

  fs::create_directories(root.file("dirlock/.lock"));
  EXPECT_EQ(bridge({root.file("dirlock")}, "[]").out, kBusy);
}

TEST_F(ProcessTest, RequestSizeLimitIsOneMebibyte) {
  auto padded = [](std::size_t size) {
    std::string head = R"({"pad":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_EQ(request(padded(1048576)).out, kInvalidAction);
  EXPECT_EQ(request(padded(1048577)).out, kInvalidRequest);
  ChildResult huge = request(padded(8 * 1048576));  // read to the end, then refused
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
      {"[]", kInvalidRequest}, {"[{\"action\":\"status\"}]", kInvalidRequest},
      {"{}", kInvalidAction},  {" {\"action\":5} \n", kInvalidAction},
  };
  for (const auto& c : cases) {
    ChildResult result = request(c.input);
    EXPECT_EQ(result.out, c.reply) << c.input;
    EXPECT_EQ(result.exitCode, 1) << c.input;
  }
}

TEST_F(ProcessTest, InformationPropertyListIsEmbedded) {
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

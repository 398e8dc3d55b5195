#include "documents.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace orbelix::calendar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;
using orbelix::testing::readFile;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Save, WritesCompactDocumentOwnerOnly) {
  TempDir dir;
  save(toJson(Configuration{{"B", "A", "B"}, "T"}), dir.file("selection.json"));
  EXPECT_EQ(readFile(dir.file("selection.json")), R"({"calendarIds":["B","A","B"],"targetId":"T"})");
  EXPECT_EQ(modeOf(dir.file("selection.json")), 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"selection.json"});
}

TEST(Save, ReplacingA0644FileLeavesIt0600) {
  TempDir dir;
  writeFile(dir.file("x.json"), "{\"old\":1}");
  ASSERT_EQ(::chmod(dir.file("x.json").c_str(), 0644), 0);
  save(json{{"new", "текст"}}, dir.file("x.json"));
  EXPECT_EQ(readFile(dir.file("x.json")), R"({"new":"текст"})");
  EXPECT_EQ(modeOf(dir.file("x.json")), 0600u);
}

// A umask that takes the owner's read bit leaves the temporary file
// unreadable; the mode step on the final name must still succeed. Root reads
// any file, so the save runs in a child that has given up root.
TEST(Save, SucceedsUnderAUmaskWithoutTheOwnersReadBit) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                             ::setuid(65534) != 0))
      ::_exit(2);
    ::umask(0477);
    try {
      save(json{{"a", 1}}, dir.file("x.json"));
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save threw; 2: could not give up root";
  EXPECT_EQ(modeOf(dir.file("x.json")), 0600u);
  EXPECT_EQ(readFile(dir.file("x.json")), R"({"a":1})");
}

TEST(Save, FailedWriteLeavesNoPartialFileAndTheOldDocument) {
  TempDir dir;
  // Target directory missing.
  EXPECT_ANY_THROW(save(json{{"a", 1}}, dir.file("missing/x.json")));
  EXPECT_TRUE(entries(dir.path()).empty());

  // A directory where the document should go.
  fs::create_directory(dir.file("x.json"));
  EXPECT_ANY_THROW(save(json{{"a", 1}}, dir.file("x.json")));
  EXPECT_TRUE(fs::is_directory(dir.file("x.json")));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"x.json"});

  // A document that cannot be encoded leaves the previous one whole.
  writeFile(dir.file("y.json"), "{\"old\":1}");
  EXPECT_ANY_THROW(save(json{{"a", "\xFF"}}, dir.file("y.json")));
  EXPECT_EQ(readFile(dir.file("y.json")), "{\"old\":1}");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"x.json", "y.json"}));
}

TEST(StaleTemporaries, OnlyRegularFilesNamedAsSaveNamesThemAreCleared) {
  TempDir dir;
  const std::vector<std::string> stale = {".selection.json.orbelix-tmp.Ab12Cd",
                                          ".3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b.json.orbelix-tmp.ZZ9zz0",
                                          ".ABCDEF01-2345-4678-9ABC-DEF012345678.json.orbelix-tmp.000000"};
  const std::vector<std::string> kept = {".lock",
                                         "selection.json",
                                         "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b.json",
                                         // a user's copies, and an older build's temporary file
                                         ".selection.json.backup",
                                         ".3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b.json.v2copy",
                                         ".selection.json.Ab12Cd",
                                         ".selection.json.orbelix-tmp.Ab12C",
                                         ".selection.json.orbelix-tmp.Ab12C_",
                                         ".selection.json.orbelix-tmp.Ab12Cde",
                                         ".selection.json.orbelix-tmpXAb12Cd",
                                         ".selection.json.orbelix-tmp-Ab12Cd",
                                         ".other.json.orbelix-tmp.Ab12Cd",
                                         ".3f2b8c1e5d4a4e6f9a7b2c1d0e9f8a7b.json.orbelix-tmp.Ab12Cd",
                                         "selection.json.orbelix-tmp.Ab12Cd"};
  for (const auto& name : stale) writeFile(dir.file(name), "{\"partial");
  for (const auto& name : kept) writeFile(dir.file(name), "{}");
  // Named as a temporary file but not a regular file: left alone, and the
  // link's target too.
  writeFile(dir.file("target"), "{}");
  fs::create_symlink(dir.file("target"), dir.file(".selection.json.orbelix-tmp.Link00"));
  fs::create_directory(dir.file(".selection.json.orbelix-tmp.Dir000"));

  clearStaleTemporaries(dir.path());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(),
                  {"target", ".selection.json.orbelix-tmp.Link00", ".selection.json.orbelix-tmp.Dir000"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);
  EXPECT_EQ(readFile(dir.file("target")), "{}");
  clearStaleTemporaries(dir.file("missing"));  // nothing to clear, no error
}

TEST(Selection, ReadsOnlyAWellFormedConfiguration) {
  TempDir dir;
  const auto file = dir.file("selection.json");
  EXPECT_ANY_THROW(readConfig(dir.path()));  // missing
  EXPECT_EQ(readConfigTolerant(dir.path()), std::nullopt);

  writeFile(file, R"({"extra":[1],"targetId":"T","calendarIds":["A","A"]})");
  Configuration read = readConfig(dir.path());
  EXPECT_EQ(read.calendarIds, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(read.targetId, "T");
  ASSERT_TRUE(readConfigTolerant(dir.path()));
  EXPECT_EQ(readConfigTolerant(dir.path())->targetId, "T");

  for (const char* bad : {R"({"calendarIds":["A"]})", R"({"calendarIds":"A","targetId":"T"})",
                          R"({"calendarIds":["A",1],"targetId":"T"})", R"({"calendarIds":["A"],"targetId":null})",
                          R"(["A"])", "{", ""}) {
    writeFile(file, bad);
    EXPECT_ANY_THROW(readConfig(dir.path())) << bad;
    EXPECT_EQ(readConfigTolerant(dir.path()), std::nullopt) << bad;
    EXPECT_TRUE(selectionPresent(dir.path())) << bad;  // content is not looked at
  }
}

TEST(ReadDocument, OnlyAWholeRegularFileOfJson) {
  TempDir dir;
  const auto file = dir.file("d.json");
  writeFile(file, "{\"fingerprint\":\"f\"}\0junk"s);
  EXPECT_ANY_THROW(readDocument(file));
  writeFile(file, "{\"fingerprint\":\"f\"}\0"s);
  EXPECT_ANY_THROW(readDocument(file));
  EXPECT_ANY_THROW(parseJsonText("{}\0"s));
  EXPECT_EQ(parseJsonText("{\"a\":\"\\u0000\"}")["a"], std::string(1, '\0'));  // an escaped NUL is text

  // Neither a FIFO nor a device blocks or is read; a symlink to a regular
  // file is followed.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_ANY_THROW(readDocument(dir.file("fifo")));
  fs::create_symlink("/dev/zero", dir.file("zero"));
  EXPECT_ANY_THROW(readDocument(dir.file("zero")));
  EXPECT_ANY_THROW(readDocument(dir.path()));
  writeFile(file, R"({"a":1})");
  fs::create_symlink(file, dir.file("link"));
  EXPECT_EQ(readDocument(dir.file("link")), json({{"a", 1}}));
}

TEST(ReadDocument, ReadsUpToTheCapAndNoFurther) {
  TempDir dir;
  const auto file = dir.file("d.json");
  auto padded = [](std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; };
  writeFile(file, padded(kMaxDocumentBytes));
  EXPECT_EQ(readDocument(file).get<std::string>().size(), kMaxDocumentBytes - 2);
  writeFile(file, padded(kMaxDocumentBytes + 1));
  EXPECT_ANY_THROW(readDocument(file));
}

TEST(Selection, PresenceIsAnyEntryOfThatName) {
  TempDir dir;
  EXPECT_FALSE(selectionPresent(dir.path()));
  fs::create_directory(dir.file("selection.json"));
  EXPECT_TRUE(selectionPresent(dir.path()));
  EXPECT_ANY_THROW(readConfig(dir.path()));
}

}  // namespace
}  // namespace orbelix::calendar

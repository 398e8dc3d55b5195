// The binding directory end to end: which entries the helper removes there,
// and a look at an entry that fails, which is never taken for its absence.
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bridge_run_fake.h"

namespace orbelix::calendar::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orbelix::testing::ChildResult;
using orbelix::testing::readFile;
using orbelix::testing::writeFile;

const std::string kCreateId = "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
const std::string kAppendId = "6C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
const std::string kConfigured = R"({"data":{"configured":true},"ok":true})";

struct BindingDirectoryTest : BridgeTest {
  void SetUp() override {
    StoreDb db(database());
    db.setSetting("authorization", "3");
    configure = Json{{"action", "configure"},
                     {"calendarIds", {db.defaultCalendarId()}},
                     {"sourceId", db.sourceOfType(kSourceLocal)}}
                    .dump();
  }
  int workCalendars() { return static_cast<int>(StoreDb(database()).calendarsTitled("Orbelix").size()); }

  std::string configure;
};

TEST_F(BindingDirectoryTest, OnlyTheHelpersOwnTemporaryFilesAreRemoved) {
  fs::create_directory(binding());
  // The user's files, named as the document names plus a dot and six letters
  // or digits; the last one is a temporary file of an older build's form.
  const std::vector<std::string> kept = {".selection.json.backup", "." + kCreateId + ".json.v2copy",
                                         ".selection.json.Ab12Cd"};
  for (const auto& name : kept) writeFile(binding() + "/" + name, name);
  const std::vector<std::string> stale = {".selection.json.orbelix-tmp.Ab12Cd",
                                          "." + kAppendId + ".json.orbelix-tmp.0zZ9yY"};
  const std::string create = Json{{"action", "create"},
                                  {"id", kCreateId},
                                  {"fingerprint", "fp"},
                                  {"start", "2099-03-01T10:00:00Z"},
                                  {"end", "2099-03-01T11:00:00Z"},
                                  {"title", "Интервью"}}
                                 .dump();
  const std::string append =
      Json{{"action", "appendNotes"}, {"id", kAppendId}, {"targetCommandId", kCreateId}, {"fingerprint", "nfp"},
           {"notes", "Описание"}}
          .dump();
  for (const std::string& input : {std::string(R"({"action":"status"})"), configure, create, append}) {
    for (const auto& name : stale) writeFile(binding() + "/" + name, "{\"calendar");
    const ChildResult result = bridge({binding()}, input);
    EXPECT_EQ(result.exitCode, 0) << input << ": " << result.out;
    for (const auto& name : kept) EXPECT_EQ(readFile(binding() + "/" + name), name) << input;
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(binding() + "/" + name)) << name << " after " << input;
  }
}

// strace's fault injection, failing every file call on one path.
std::string findStrace() {
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return "";
}

TEST_F(BindingDirectoryTest, AFailedLookAtTheSelectionIsNotItsAbsence) {
  const std::string strace = findStrace();
  if (strace.empty()) GTEST_SKIP() << "needs strace";
  ASSERT_EQ(request(configure), kConfigured);
  ASSERT_EQ(workCalendars(), 1);
  for (const char* error : {"EIO", "EACCES"}) {
    for (const std::string& input : {std::string(R"({"action":"status"})"), configure}) {
      testing::ChildOptions o = options({"-f", "-qq", "-o", "/dev/null", "-P", selectionFile(), "-e",
                                         std::string("inject=%file:error=") + error, kBridge, binding()});
      const ChildResult result = testing::runProgram(strace, input, o);
      EXPECT_EQ(result.out, kGeneric) << input << " " << error;
      EXPECT_EQ(result.exitCode, 1) << input << " " << error;
    }
  }
  EXPECT_EQ(workCalendars(), 1);  // never a second work calendar
  EXPECT_EQ(request(R"({"action":"status"})"), R"({"data":{"authorized":true,"configured":true},"ok":true})");
}

}  // namespace
}  // namespace orbelix::calendar::e2e

#include "ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "child_process.h"

namespace orbelix::verify {
namespace {

using testing::TempDir;

TEST(Ledger, EachCalendarIsOnDiskTheMomentItIsRecorded) {
  TempDir dir;
  const std::string path = dir.file("state/ledger.json");
  Ledger ledger(path);
  ledger.setBefore({"USER-1"});
  ASSERT_TRUE(ledger.record("KIT-1", "fixture A"));
  ASSERT_TRUE(ledger.record("KIT-2", "work calendar"));
  // What a run that is killed now leaves the next one.
  Ledger next(path);
  ASSERT_EQ(next.entries().size(), 2u);
  EXPECT_EQ(next.entries()[0].id, "KIT-1");
  EXPECT_EQ(next.entries()[1].purpose, "work calendar");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ledger.forget("KIT-1");
  EXPECT_EQ(Ledger(path).entries().size(), 1u);
  ledger.forget("KIT-2");
  EXPECT_FALSE(std::filesystem::exists(path)) << "an empty ledger leaves no file";
}

TEST(Ledger, NeverTakesACalendarThatWasThereBeforeTheRun) {
  TempDir dir;
  Ledger ledger(dir.file("ledger.json"));
  ledger.setBefore({"USER-1"});
  EXPECT_FALSE(ledger.record("USER-1", "work calendar"));
  EXPECT_TRUE(ledger.entries().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("ledger.json")));
}

TEST(Ledger, AnUnreadableLedgerStopsTheKit) {
  TempDir dir;
  testing::writeFile(dir.file("ledger.json"), "{\"calendars\":[{\"purpose\":\"no id\"}]}");
  EXPECT_THROW(Ledger(dir.file("ledger.json")), std::runtime_error);
}

}  // namespace
}  // namespace orbelix::verify

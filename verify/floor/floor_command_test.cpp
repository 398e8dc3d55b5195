#include "floor_command.h"

#include <gtest/gtest.h>

namespace orbelix::verify {
namespace {

// Records each call as a line.
struct FloorFake : StoreFloor {
  std::string calls;
  int authorizationStatus() override {
    calls += "status\n";
    return 3;
  }
  std::size_t rangeQuery(const std::vector<std::string>& ids, std::int64_t start, std::int64_t end) override {
    calls += "range " + std::to_string(start) + " " + std::to_string(end);
    for (const auto& id : ids) calls += " " + id;
    calls += "\n";
    return 7;
  }
  std::string saveEvent(const std::string& calendar, const std::string& title, std::int64_t start, std::int64_t end,
                        const std::string& url) override {
    calls += "save " + calendar + " " + title + " " + std::to_string(start) + " " + std::to_string(end) + " " + url + "\n";
    return "EVENT-1";
  }
  void saveNotes(const std::string& id, const std::string& notes) override {
    if (id == "GONE") throw std::runtime_error("no event GONE");
    calls += "notes " + id + " " + notes + "\n";
  }
};

TEST(FloorCommand, EachOperationCallsTheStoreOnceAndPrintsItsAnswer) {
  struct Row {
    std::vector<std::string> args;
    std::string out, calls;
  };
  const std::vector<Row> rows = {
      {{"status"}, "3\n", "status\n"},
      {{"snapshot", "1000", "2000", "A", "B"}, "7\n", "range 1000 2000 A B\n"},
      {{"create", "A", "1000", "2000", "kit", "orbelix-calendar://command/x"}, "EVENT-1\n",
       "save A kit 1000 2000 orbelix-calendar://command/x\n"},
      {{"notes", "EVENT-1", "a\r\nb"}, "saved\n", "notes EVENT-1 a\r\nb\n"},
  };
  for (const auto& row : rows) {
    FloorFake fake;
    auto outcome = runFloorCommand(row.args, fake);
    EXPECT_EQ(outcome.exitCode, 0) << row.args[0];
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(fake.calls, row.calls);
  }
}

TEST(FloorCommand, RefusesWhatItCannotDoWithoutTouchingTheStore) {
  const std::vector<std::vector<std::string>> rows = {
      {}, {"status", "x"}, {"snapshot", "1000", "2000"}, {"snapshot", "10s", "2000", "A"}, {"create", "A"}, {"delete"}};
  for (const auto& args : rows) {
    FloorFake fake;
    auto outcome = runFloorCommand(args, fake);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.rfind("verify-floor: ", 0), 0u) << outcome.err;
    EXPECT_EQ(fake.calls, "");
  }
  FloorFake fake;
  EXPECT_EQ(runFloorCommand({"notes", "GONE", "x"}, fake).err, "verify-floor: no event GONE\n");
}

}  // namespace
}  // namespace orbelix::verify

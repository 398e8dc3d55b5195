#include "command_id.h"

#include <gtest/gtest.h>

#include "receipts.h"

namespace orbelix::calendar {
namespace {

TEST(CommandId, StandardTextFormOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b", true},
      {"3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B", true},
      {"3F2b8C1e-5d4A-4E6F-9a7B-2C1D0E9F8A7b", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"3f2b8c1e5d4a4e6f9a7b2c1d0e9f8a7b", false},        // no hyphens
      {"{3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b}", false},  // braces
      {"3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7", false},     // one digit short
      {"3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7bb", false},   // one digit long
      {"3f2b8c1e-5d4a4-e6f-9a7b-2c1d0e9f8a7b", false},    // hyphen misplaced
      {"3f2b8c1g-5d4a-4e6f-9a7b-2c1d0e9f8a7b", false},    // not hex
      {"../../../../../../../../../../etc/pw", false},    // 36 characters, a path
      {" 3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isCommandId(c.text), c.valid) << c.text;
}

TEST(CommandId, LinkAndReceiptFileKeepTheCase) {
  EXPECT_EQ(commandLink("3F2b8C1e-5d4A-4E6F-9a7B-2C1D0E9F8A7b"),
            "orbelix-calendar://command/3F2b8C1e-5d4A-4E6F-9a7B-2C1D0E9F8A7b");
  EXPECT_EQ(receiptPath("/b", "3F2b8C1e-5d4A-4E6F-9a7B-2C1D0E9F8A7b"),
            std::filesystem::path("/b/3F2b8C1e-5d4A-4E6F-9a7B-2C1D0E9F8A7b.json"));
}

}  // namespace
}  // namespace orbelix::calendar

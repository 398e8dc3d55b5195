// The shipped calendar-bridge on macOS: the system's C, C++ and Objective-C
// libraries, EventKit and Foundation, and nothing else (no ICU, no SQLite);
// its information property list embedded in the executable.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "linkage.h"

namespace orbelix::calendar {
namespace {

const std::string kBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";

TEST(Linkage, ShippedBuildLinksOnlyTheSystemEventKitAndFoundation) {
#ifdef ORBELIX_STAND_IN_BUILD
  GTEST_SKIP() << "the stand-in build links SQLite";
#endif
  const auto libraries = testing::linkedLibraries(kBridge);
  ASSERT_FALSE(libraries.empty());
  std::set<std::string> frameworks;
  for (const std::string& library : libraries) {
    const std::string framework = testing::frameworkName(library);
    if (!framework.empty()) frameworks.insert(framework);
    EXPECT_TRUE(testing::isSystemLibrary(library) || framework == "EventKit" || framework == "Foundation") << library;
  }
  EXPECT_EQ(frameworks, (std::set<std::string>{"EventKit", "Foundation"}));
}

TEST(Linkage, InformationPropertyListIsEmbedded) {
  // Without headers (-X), otool prints the section's bytes, or nothing at all
  // when the executable has no such section.
  const std::optional<std::string> output =
      testing::commandOutput("otool -X -s __TEXT __info_plist '" + kBridge + "'");
  ASSERT_TRUE(output.has_value());
  EXPECT_NE(output->find_first_not_of(" \t\n"), std::string::npos) << "no __info_plist section";
}

}  // namespace
}  // namespace orbelix::calendar

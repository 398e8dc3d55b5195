// The shipped input-agent needs nothing but the C library at run time, and
// on Apple the four frameworks of its system services (and the system's
// libc++: Apple has no static C++ runtime).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "linkage.h"

namespace orbelix::input {
namespace {

TEST(Linkage, ReleaseBuildNeedsOnlyTheCLibrary) {
#ifdef ORBELIX_INSTRUMENTED
  GTEST_SKIP() << "instrumented builds link the sanitizer and C++ runtimes";
#endif
  const std::set<std::string> frameworks = {"ApplicationServices", "Carbon", "CoreFoundation", "CoreGraphics"};
  const auto libraries = testing::linkedLibraries(std::string(ORBELIX_BIN_DIR) + "/input-agent");
  ASSERT_FALSE(libraries.empty());
  for (const std::string& library : libraries) {
    const bool allowed = testing::isSystemLibrary(library) || frameworks.count(testing::frameworkName(library)) > 0;
    EXPECT_TRUE(allowed) << library;
  }
}

}  // namespace
}  // namespace orbelix::input

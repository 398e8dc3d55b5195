// The shipped monitor-agent links dynamically against the system C library
// only (on Apple, also the system's libc++: Apple has no static C++ runtime).
#include <gtest/gtest.h>

#include <string>

#include "linkage.h"

namespace {

TEST(MonitorAgentLinkage, NeedsOnlyTheCLibrary) {
#if defined(ORBELIX_SANITIZE)
  GTEST_SKIP() << "instrumented builds link the sanitizer and C++ runtimes";
#else
  const auto libraries = orbelix::testing::linkedLibraries(ORBELIX_BIN_DIR "/monitor-agent");
  ASSERT_FALSE(libraries.empty());
  for (const std::string& library : libraries) {
    EXPECT_TRUE(orbelix::testing::isSystemLibrary(library)) << "needs " << library;
  }
#endif
}

}  // namespace

// What a program built for the end-to-end tests answers to --version. Those
// builds always run on the stand-ins, and the sanitize preset's with the
// sanitizers (ORBELIX_SANITIZE, set for every test by orbelix_test).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "version.h"

namespace orbelix::testing {

inline void expectVersionAnswer(const std::string& out, const std::string& program) {
#ifdef ORBELIX_SANITIZE
  const std::string build = "build: stand-ins sanitizers\n";
#else
  const std::string build = "build: stand-ins\n";
#endif
  const std::string first = program + " " + std::string(orbelix::program::kVersion) + "\n";
  const std::regex form("revision: ([0-9a-f]{40}(-modified)?|unknown)\n");
  ASSERT_EQ(out.rfind(first, 0), 0u) << out;
  ASSERT_GT(out.size(), first.size() + build.size()) << out;
  const std::string middle = out.substr(first.size(), out.size() - first.size() - build.size());
  EXPECT_TRUE(std::regex_match(middle, form)) << out;
  EXPECT_EQ(out.substr(out.size() - build.size()), build) << out;
  // Built from this checkout: the commit is known.
  if (std::filesystem::exists(ORBELIX_SOURCE_DIR "/.git")) {
    EXPECT_NE(middle, "revision: unknown\n") << out;
  }
}

}  // namespace orbelix::testing

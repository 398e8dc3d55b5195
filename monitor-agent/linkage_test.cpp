// The shipped monitor-agent links dynamically against the C library only.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

TEST(Linkage, NeedsOnlyTheCLibrary) {
#if defined(ORBELIX_SANITIZE)
  GTEST_SKIP() << "instrumented builds link the sanitizer and C++ runtimes";
#else
  const std::string command = "readelf -d '" ORBELIX_BIN_DIR "/monitor-agent'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << output;

  static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  static const std::regex allowed(R"(libc\.so\.6|libm\.so\.6|ld-linux[-.a-zA-Z0-9_]*\.so\.[0-9]+)");
  int count = 0;
  for (std::sregex_iterator it(output.begin(), output.end(), needed), end; it != end; ++it) {
    ++count;
    EXPECT_TRUE(std::regex_match((*it)[1].str(), allowed)) << "needs " << (*it)[1].str();
  }
  EXPECT_GT(count, 0) << output;
#endif
}

}  // namespace

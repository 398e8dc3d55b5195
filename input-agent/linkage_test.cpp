// The shipped input-agent needs nothing but the C library at run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orbelix::input {
namespace {

TEST(Linkage, ReleaseBuildNeedsOnlyTheCLibrary) {
#ifdef ORBELIX_INSTRUMENTED
  GTEST_SKIP() << "instrumented builds link the sanitizer and C++ runtimes";
#endif
  std::string command = "readelf -d '" + std::string(ORBELIX_BIN_DIR) + "/input-agent'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::vector<std::string> needed;
  for (std::size_t at = output.find("(NEEDED)"); at != std::string::npos;
       at = output.find("(NEEDED)", at + 1)) {
    std::size_t open = output.find('[', at);
    std::size_t close = output.find(']', open);
    ASSERT_NE(close, std::string::npos);
    needed.push_back(output.substr(open + 1, close - open - 1));
  }
  ASSERT_FALSE(needed.empty()) << output;
  for (const std::string& library : needed) {
    bool allowed = library == "libc.so.6" || library == "libm.so.6" || library.rfind("ld-linux", 0) == 0;
    EXPECT_TRUE(allowed) << library;
  }
}

}  // namespace
}  // namespace orbelix::input

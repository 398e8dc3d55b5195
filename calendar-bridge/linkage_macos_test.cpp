// The shipped calendar-bridge on macOS: the system's C, C++ and Objective-C
// libraries, EventKit and Foundation, and nothing else (no ICU, no SQLite);
// its information property list embedded in the executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace orbelix::calendar {
namespace {

const std::string kBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
  return output;
}

TEST(Linkage, ShippedBuildLinksOnlyTheSystemEventKitAndFoundation) {
#ifdef ORBELIX_STAND_IN_BUILD
  GTEST_SKIP() << "the stand-in build links SQLite";
#endif
  const std::string output = run("otool -L '" + kBridge + "'");
  // The first line names the file; each further one a library.
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> libraries;
  while (std::getline(lines, line)) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) continue;
    libraries.push_back(line.substr(begin, line.find(" (") - begin));
  }
  const char* allowed[] = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libc++.1.dylib", "/usr/lib/libobjc.A.dylib",
                           "/System/Library/Frameworks/EventKit.framework/",
                           "/System/Library/Frameworks/Foundation.framework/"};
  bool eventKit = false, foundation = false;
  for (const std::string& library : libraries) {
    bool ok = false;
    for (const char* prefix : allowed) ok = ok || library.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << library;
    eventKit = eventKit || library.find("/EventKit.framework/") != std::string::npos;
    foundation = foundation || library.find("/Foundation.framework/") != std::string::npos;
  }
  EXPECT_TRUE(eventKit) << output;
  EXPECT_TRUE(foundation) << output;
}

TEST(Linkage, InformationPropertyListIsEmbedded) {
  // Without headers (-X), otool prints the section's bytes, or nothing at all
  // when the executable has no such section.
  const std::string output = run("otool -X -s __TEXT __info_plist '" + kBridge + "'");
  EXPECT_NE(output.find_first_not_of(" \t\n"), std::string::npos) << "no __info_plist section";
}

}  // namespace
}  // namespace orbelix::calendar

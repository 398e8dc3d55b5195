// For the kit's end-to-end tests: a helpers folder for verify-kit's
// --helpers in which one helper is a script of the test's (a planted fault)
// and the other two are the real programs of the build.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "child_process.h"

namespace orbelix::verify {

inline std::string helpersFolderWith(const testing::TempDir& dir, const std::string& replaced,
                                     const std::string& script) {
  const std::string folder = dir.file("helpers");
  std::filesystem::create_directories(folder);
  for (const char* helper : {"monitor-agent", "input-agent", "calendar-bridge"})
    if (helper != replaced)
      std::filesystem::create_symlink(std::string(ORBELIX_BIN_DIR) + "/" + helper, folder + "/" + helper);
  testing::writeFile(folder + "/" + replaced, script);
  chmod((folder + "/" + replaced).c_str(), 0755);
  return folder;
}

}  // namespace orbelix::verify

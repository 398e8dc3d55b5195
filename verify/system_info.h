// The facts about the machine that head the kit's report. On a Mac they come
// from the system (system_info_macos.mm); elsewhere they say that the
// stand-ins were used (system_info_standin.cpp). Nothing here names the
// user or their data.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orbelix::verify {

struct SystemFacts {
  std::string osVersion;      // "macOS 14.4.1" (on Linux: the kernel's name and release)
  std::string osBuild;        // "23E224"
  std::string hardwareModel;  // "Mac14,2" (hw.model)
  std::string keyboardType;   // the keyboard type the input agent's keys depend on ("ANSI", "ISO", "JIS")
  std::vector<std::string> displays;  // one line each: "1470x956 pt, scale 2, main"
  bool appleSilicon = false;  // an arm64 Mac
};

struct SystemInfo {
  virtual ~SystemInfo() = default;
  static std::unique_ptr<SystemInfo> Create();
  virtual SystemFacts facts() = 0;
};

}  // namespace orbelix::verify

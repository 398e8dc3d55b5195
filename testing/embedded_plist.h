// The information property list embedded in a built program, read back for
// the end-to-end tests (the ELF section; a Mac's linkage tests read the
// Mach-O one).
#pragma once

#include <cstdlib>
#include <string>

#include "child_process.h"

namespace orbelix::testing {

// The section's bytes, or "" when it could not be dumped.
inline std::string embeddedInfoPlist(const std::string& program, const TempDir& scratch) {
  const std::string dumped = scratch.file("Info.plist");
  const std::string command =
      "objcopy --dump-section __info_plist=" + dumped + " " + program + " " + scratch.file("copy") + " 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return readFile(dumped);
}

// The plist's <key>key</key> followed by <string>value</string>, as written.
inline std::string plistEntry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key>\n\t<string>" + value + "</string>";
}

}  // namespace orbelix::testing

// The information property list embedded in a built program, read back for
// the end-to-end tests (the ELF section; a Mac's linkage tests read the
// Mach-O one).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "linkage.h"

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

// An agent's embedded property list names it (identifier, name) and carries
// the version. On a Mac only the section's presence is checked here, through
// otool; its bytes are the linker's copy of the same generated file.
inline void expectAgentInfoPlist(const std::string& program, const std::string& identifier,
                                 const std::string& name, const std::string& version) {
#ifdef __APPLE__
  // Without headers (-X), otool prints the section's bytes, or nothing at
  // all when the executable has no such section.
  const auto output = commandOutput("otool -X -s __TEXT __info_plist '" + program + "'");
  ASSERT_TRUE(output.has_value());
  EXPECT_NE(output->find_first_not_of(" \t\n"), std::string::npos) << "no __info_plist section";
  (void)identifier, (void)name, (void)version;
#else
  TempDir scratch;
  const std::string plist = embeddedInfoPlist(program, scratch);
  EXPECT_NE(plist.find(plistEntry("CFBundleIdentifier", identifier)), std::string::npos) << plist;
  EXPECT_NE(plist.find(plistEntry("CFBundleName", name)), std::string::npos);
  EXPECT_NE(plist.find(plistEntry("CFBundleShortVersionString", version)), std::string::npos);
  EXPECT_NE(plist.find(plistEntry("CFBundleVersion", version)), std::string::npos);
#endif
}

}  // namespace orbelix::testing

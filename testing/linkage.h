// What a built program loads at start, for the linkage tests of the shipped
// agents: the shared libraries its executable names (NEEDED entries on Linux,
// otool -L's list on Apple).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orbelix::testing {

// The libraries the program at `path` names, as the platform spells them
// ("libc.so.6", "/usr/lib/libSystem.B.dylib"). Empty when they cannot be read.
std::vector<std::string> linkedLibraries(const std::string& path);

// Whether a library is the system's C library, which every program may use:
// glibc's libc, libm and loader on Linux; on Apple libSystem, and libc++ and
// libobjc, which Apple ships only as system libraries.
bool isSystemLibrary(const std::string& library);

// The framework a library is ("CoreGraphics" for
// /System/Library/Frameworks/CoreGraphics.framework/...), or "" (always on Linux).
std::string frameworkName(const std::string& library);

// The standard output of a shell command; nullopt when it cannot be run or
// exits with a failure.
std::optional<std::string> commandOutput(const std::string& command);

}  // namespace orbelix::testing

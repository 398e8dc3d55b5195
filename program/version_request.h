// The --version answer shared by the three programs.
#pragma once

#include <string_view>

namespace orbelix::program {

// True when the only argument is exactly "--version": no other spelling,
// and not together with a second argument.
bool isVersionRequest(int argc, const char* const* argv);

// Writes three lines, each ending with LF, to standard output:
//   <program> <version>
//   revision: <40 or 64 lower-case hex digits: the commit>[-modified] | unknown
//   build: release | <stand-ins> <sanitizers> <fuzzing> (those that apply)
// all fixed when the program was built, so it reads and creates nothing.
// Returns the exit status: 0, or 1 when the lines could not be written whole.
int printVersion(std::string_view program);

}  // namespace orbelix::program

// The --version answer shared by the three programs.
#pragma once

#include <string_view>

namespace orbelix::program {

// True when the only argument is exactly "--version": no other spelling,
// and not together with a second argument.
bool isVersionRequest(int argc, const char* const* argv);

// Writes "<program> <version>" and LF to standard output, reading and
// creating nothing. Returns the exit status: 0, or 1 when the line could not
// be written whole.
int printVersion(std::string_view program);

}  // namespace orbelix::program

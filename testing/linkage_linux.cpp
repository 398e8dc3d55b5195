#include "linkage.h"

#include <cstdio>
#include <regex>

namespace orbelix::testing {

std::vector<std::string> linkedLibraries(const std::string& path) {
  const std::string command = "readelf -d '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  if (::pclose(pipe) != 0) return {};
  static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  std::vector<std::string> libraries;
  for (std::sregex_iterator it(output.begin(), output.end(), needed), end; it != end; ++it) {
    libraries.push_back((*it)[1].str());
  }
  return libraries;
}

bool isSystemLibrary(const std::string& library) {
  static const std::regex system(R"(libc\.so\.6|libm\.so\.6|ld-linux[-.a-zA-Z0-9_]*\.so\.[0-9]+)");
  return std::regex_match(library, system);
}

std::string frameworkName(const std::string&) { return ""; }

}  // namespace orbelix::testing

#include "linkage.h"

#include <regex>

namespace orbelix::testing {

std::vector<std::string> linkedLibraries(const std::string& path) {
  const std::string command = "readelf -d '" + path + "'";
  const std::optional<std::string> output = commandOutput(command);
  if (!output) return {};
  static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  std::vector<std::string> libraries;
  for (std::sregex_iterator it(output->begin(), output->end(), needed), end; it != end; ++it) {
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

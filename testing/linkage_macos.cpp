#include "linkage.h"

#include <regex>

namespace orbelix::testing {

// otool -L prints the file's name, then one library a line:
// "\t/usr/lib/libSystem.B.dylib (compatibility version 1.0.0, ...)".
std::vector<std::string> linkedLibraries(const std::string& path) {
  const std::string command = "otool -L '" + path + "'";
  const std::optional<std::string> output = commandOutput(command);
  if (!output) return {};
  static const std::regex line(R"(\n\t(\S+) \(compatibility version)");
  std::vector<std::string> libraries;
  for (std::sregex_iterator it(output->begin(), output->end(), line), end; it != end; ++it) {
    libraries.push_back((*it)[1].str());
  }
  return libraries;
}

bool isSystemLibrary(const std::string& library) {
  return library == "/usr/lib/libSystem.B.dylib" || library == "/usr/lib/libc++.1.dylib" ||
         library == "/usr/lib/libobjc.A.dylib";
}

std::string frameworkName(const std::string& library) {
  static const std::regex framework(R"(/System/Library/Frameworks/([A-Za-z]+)\.framework/.*)");
  std::smatch m;
  return std::regex_match(library, m, framework) ? m[1].str() : "";
}

}  // namespace orbelix::testing

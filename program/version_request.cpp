#include "version_request.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "version.h"
#include "write_all.h"

namespace orbelix::program {

bool isVersionRequest(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0;
}

int printVersion(std::string_view program) {
  std::string line;
  line.append(program).append(" ").append(kVersion).append("\n");
  return writeAll(STDOUT_FILENO, line) ? 0 : 1;
}

}  // namespace orbelix::program

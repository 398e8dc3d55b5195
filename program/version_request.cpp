#include "version_request.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "version.h"

namespace orbelix::program {

bool isVersionRequest(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0;
}

int printVersion(std::string_view program) {
  std::string line;
  line.append(program).append(" ").append(kVersion).append("\n");
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return 1;
    }
  }
  return 0;
}

}  // namespace orbelix::program

#include "version_request.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "revision.h"
#include "version.h"
#include "write_all.h"

namespace orbelix::program {

bool isVersionRequest(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0;
}

int printVersion(std::string_view program) {
  // The three lines go out together: a parent that reads to the end gets
  // either all of them or exit status 1.
  std::string text;
  text.append(program).append(" ").append(kVersion).append("\n");
  text.append("revision: ").append(kRevision).append("\n");
  text.append("build: ").append(kBuildKind).append("\n");
  return writeAll(STDOUT_FILENO, text) ? 0 : 1;
}

}  // namespace orbelix::program

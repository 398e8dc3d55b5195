#include "replies.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace orbelix::input {

void writeReply(std::string_view word, std::string_view detail) {
  std::string line;
  line.reserve(word.size() + detail.size() + 2);
  line.append(word);
  line.push_back('\t');
  line.append(detail);
  line.push_back('\n');
  // Lines are far below PIPE_BUF, so one write normally carries the whole
  // line; a short write is finished, a failure (a closed pipe, with SIGPIPE
  // ignored) gives up on the line without telling anyone.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(1, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace orbelix::input

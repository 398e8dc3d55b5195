#include "replies.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "diagnostics.h"
#include "write_all.h"

namespace orbelix::input {

void writeReply(std::string_view word, std::string_view detail) {
  std::string line;
  line.reserve(word.size() + detail.size() + 2);
  line.append(word);
  line.push_back('\t');
  line.append(detail);
  line.push_back('\n');
  // Lines are far below PIPE_BUF, so one write normally carries the whole
  // line; a full non-blocking output is waited for, a failure (a closed
  // pipe, with SIGPIPE ignored) gives up on the line, which only the
  // diagnostics then tell of.
  if (!program::writeAll(STDOUT_FILENO, line)) program::diagnose("write", program::errnoDetail(errno));
}

}  // namespace orbelix::input

#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "read_some.h"
#include "utf8.h"

namespace orbelix::agent {

StdinReader::StdinReader(int fd) : fd_(fd) {}

StdinReader::Fill StdinReader::fill() {
  if (begin_ < end_) return Fill::Data;
  // A parent may hand over a descriptor that it made non-blocking: its
  // bytes are waited for as on a blocking one.
  const ssize_t n = program::readSome(fd_, buffer_, sizeof buffer_);
  if (n > 0) {
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return Fill::Data;
  }
  if (n == 0) return Fill::End;
  // A parent may start the agent with no standard input at all; that is
  // the same as one that closed it without writing. EBADF also comes from
  // a descriptor that is open but not for reading, which is a failure:
  // only the descriptor table tells the two apart.
  if (errno == EBADF && ::fcntl(fd_, F_GETFD) == -1 && errno == EBADF) return Fill::End;
  return Fill::Error;
}

std::string_view StdinReader::buffered() const {
  return std::string_view(buffer_ + begin_, end_ - begin_);
}

void StdinReader::consume(std::size_t n) {
  begin_ += n;
  if (begin_ >= end_) begin_ = end_ = 0;
}

InputLine readInputLine(StdinReader& reader, std::size_t maxLength) {
  InputLine line;
  // Bytes past the maximum are only counted: the line is consumed whole, but
  // an endless line costs no more memory than an acceptable one.
  std::size_t gathered = 0;
  bool sawLf = false;
  while (!sawLf) {
    const StdinReader::Fill fill = reader.fill();
    if (fill == StdinReader::Fill::Error) {
      line.status = LineStatus::Failed;
      line.code = "stdin_read_failed";
      line.error = errno;
      line.text.clear();
      return line;
    }
    if (fill == StdinReader::Fill::End) break;
    std::string_view chunk = reader.buffered();
    const auto lf = chunk.find('\n');
    if (lf != std::string_view::npos) {
      chunk = chunk.substr(0, lf + 1);
      sawLf = true;
    }
    if (gathered < maxLength) {
      line.text.append(chunk.substr(0, maxLength - gathered));
    }
    gathered += chunk.size();
    reader.consume(chunk.size());
  }

  if (gathered == 0) {
    line.status = LineStatus::End;
    return line;
  }
  if (gathered > maxLength) {
    line.status = LineStatus::Failed;
    line.code = "line_too_large";
    line.text.clear();
    return line;
  }
  std::size_t length = line.text.size();
  while (length > 0 && (line.text[length - 1] == '\r' || line.text[length - 1] == '\n')) --length;
  line.text.resize(length);
  if (!program::isValidUtf8(line.text)) {
    line.status = LineStatus::Failed;
    line.code = "invalid_utf8";
    line.text.clear();
    return line;
  }
  line.status = LineStatus::Text;
  return line;
}

}  // namespace orbelix::agent

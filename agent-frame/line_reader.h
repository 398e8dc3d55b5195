// The one buffered reader over standard input that an agent keeps for its
// whole life: the handshake reads through it first, and whatever it has
// buffered passes on to the agent's later reader, so no byte that arrived
// together with the handshake line is lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbelix::agent {

class StdinReader {
 public:
  explicit StdinReader(int fd = 0);
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;
  StdinReader(StdinReader&&) = default;

  enum class Fill { Data, End, Error };
  // Makes sure at least one byte is buffered, reading from the descriptor
  // when the buffer is empty. A read interrupted by a signal is repeated, and
  // a non-blocking descriptor with nothing to read yet is waited for; a
  // descriptor that is not open counts as the end of input, and every other
  // failure (one open only for writing among them) is Error.
  Fill fill();
  // The buffered bytes not yet consumed.
  std::string_view buffered() const;
  // Drops the first n buffered bytes (n <= buffered().size()).
  void consume(std::size_t n);

 private:
  int fd_;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

enum class LineStatus { Text, End, Failed };

struct InputLine {
  LineStatus status = LineStatus::End;
  std::string text;       // the line without its trailing CR and LF bytes (Text)
  std::string_view code;  // "stdin_read_failed", "line_too_large" or "invalid_utf8" (Failed)
  int error = 0;          // the failed read's errno (stdin_read_failed)
};

// Reads one line up to and including its LF (or to the end of input). An
// overlong line is consumed whole, but only maxLength bytes of it are kept.
InputLine readInputLine(StdinReader& reader, std::size_t maxLength);

}  // namespace orbelix::agent

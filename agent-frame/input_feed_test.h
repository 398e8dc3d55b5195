// A pipe whose writing end is fed by a thread of the test, so a reader under
// test can be given any amount of input as its file descriptor.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace orbelix::agent {

class InputFeed {
 public:
  // The bytes as given, then the end of input.
  explicit InputFeed(std::string bytes) : InputFeed(0, '\0', std::move(bytes)) {}
  // `count` copies of `fill`, then `tail`, then the end of input; the
  // filler is written from a small block, so the feed itself stays small.
  InputFeed(std::size_t count, char fill, std::string tail) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    writer_ = std::thread([w = fds[1], count, fill, tail = std::move(tail)] {
      const std::string block(65536, fill);
      std::size_t left = count;
      while (left > 0) {
        const std::size_t n = left < block.size() ? left : block.size();
        if (!writeAll(w, block.data(), n)) break;
        left -= n;
      }
      writeAll(w, tail.data(), tail.size());
      close(w);
    });
  }
  ~InputFeed() {
    close(read_);  // a writer still blocked gets EPIPE (SIGPIPE is ignored)
    writer_.join();
  }
  InputFeed(const InputFeed&) = delete;
  InputFeed& operator=(const InputFeed&) = delete;

  int fd() const { return read_; }

 private:
  static bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int read_ = -1;
  std::thread writer_;
};

}  // namespace orbelix::agent

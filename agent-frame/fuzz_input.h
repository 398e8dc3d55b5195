// Shared by the agents' fuzz targets: the fuzzer's bytes as a readable
// descriptor, so they go through the real reader as standard input would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace orbelix::agent::fuzzing {

// Aborts (a finding) when a property does not hold.
inline void require(bool condition) {
  if (!condition) std::abort();
}

// A memory file holding the bytes, positioned at its start; the caller closes it.
inline int inputFd(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("input", MFD_CLOEXEC);
  require(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  require(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

}  // namespace orbelix::agent::fuzzing

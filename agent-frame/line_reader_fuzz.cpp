// Feeds arbitrary bytes as standard input to the handshake and the line
// reader, and checks what every line outcome promises.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "fuzz_input.h"
#include "handshake.h"
#include "line_reader.h"
#include "utf8.h"

using namespace orbelix::agent;
using orbelix::program::isValidUtf8;

namespace {

using orbelix::agent::fuzzing::inputFd;
using orbelix::agent::fuzzing::require;

// The same rule stated by code points: decode, then refuse overlong forms,
// surrogates and values above U+10FFFF.
bool referenceUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t length;
    uint32_t cp;
    if (b < 0x80) { length = 1; cp = b; }
    else if ((b & 0xE0) == 0xC0) { length = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { length = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { length = 4; cp = b & 0x07; }
    else return false;
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks a small maximum so that the limit is reached often.
  const size_t maxLength = size == 0 ? 256 : 1 + data[0] % 64;
  require(isValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size)) ==
          referenceUtf8(data, size));
  const int fd = inputFd(data, size);
  StdinReader reader(fd);

  const HelloResult hello = performHandshake(reader, maxLength);
  if (hello.accepted) {
    require(hello.code.empty());
    require(hello.capability.size() >= 43 && hello.capability.size() <= 128);
    require(checkHello("HELLO\t" + hello.capability).accepted);
  } else {
    require(!hello.code.empty());
  }

  for (;;) {
    const InputLine line = readInputLine(reader, maxLength);
    if (line.status == LineStatus::End) break;
    if (line.status == LineStatus::Failed) {
      require(line.code == "line_too_large" || line.code == "invalid_utf8");
      continue;
    }
    require(line.text.size() <= maxLength);
    require(line.text.find('\n') == std::string::npos);
    require(line.text.empty() || line.text.back() != '\r');
    require(isValidUtf8(line.text));
    const HelloResult check = checkHello(line.text);
    require(check.accepted != !check.code.empty());
  }
  close(fd);
  return 0;
}

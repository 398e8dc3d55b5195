// Arbitrary bytes as a diagnostic's operation and detail: the line is one
// line of at most 512 bytes, well-formed UTF-8 and free of control
// characters, however the bytes fall around the cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "utf8.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte says how many of the rest are the operation.
  const std::size_t split = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
  const std::string_view rest = bytes.substr(size == 0 ? 0 : 1);
  const std::string line =
      orbelix::program::diagnosticLine("input-agent", rest.substr(0, split), rest.substr(split));
  require(line.size() <= 512 && line.back() == '\n');
  require(orbelix::program::isValidUtf8(line));
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    require(byte >= 0x20 && byte != 0x7f);
    if (byte == 0xc2) require(static_cast<unsigned char>(line[i + 1]) >= 0xa0);
  }
  return 0;
}

// Arbitrary texts through the line writer, read back with a JSON parser; and
// arbitrary input through the stop-line scanner, against the rule stated
// line by line.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "monitor_event.h"
#include "stop_line.h"
#include "utf8.h"

using namespace orbelix::monitor;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkLine(std::string_view input) {
  // Two texts from the input, split at its first 0x00 byte.
  const auto cut = input.find('\0');
  const std::string first(input.substr(0, cut));
  const std::string second(cut == std::string_view::npos ? "" : input.substr(cut + 1));
  const std::string line = eventLine(UsbFileCopy{first, second, input.size(), first}, 42);

  require(line.back() == '\n');
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    require(static_cast<unsigned char>(line[i]) >= 0x20);
  }
  if (!orbelix::program::isValidUtf8(input)) return;  // the parser refuses such text
  const auto json = nlohmann::json::parse(line.substr(0, line.size() - 1));
  require(json.size() == 6);
  require(json["type"] == "usb.file_copy");
  require(json["ts"] == 42);
  require(json["drive"].get<std::string>() == first);
  require(json["path"].get<std::string>() == second);
  require(json["size"] == input.size());
  require(json["screenshotB64"].get<std::string>() == first);
}

void checkStopLines(std::string_view input) {
  StopLineScanner scanner;
  int scanned = 0;
  for (char c : input) scanned += scanner.push(c) ? 1 : 0;

  int expected = 0;
  std::size_t start = 0;
  for (auto lf = input.find('\n'); lf != std::string_view::npos; lf = input.find('\n', start)) {
    std::string_view line = input.substr(start, lf - start);
    while (!line.empty() && std::string_view(" \t\f\r").find(line.front()) != std::string_view::npos)
      line.remove_prefix(1);
    if (line.starts_with("STOP")) ++expected;
    start = lf + 1;
  }
  require(scanned == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkLine(input);
  checkStopLines(input);
  return 0;
}

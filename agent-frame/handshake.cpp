#include "handshake.h"

namespace orbelix::agent {
namespace {

constexpr std::size_t kMinCapability = 43;
constexpr std::size_t kMaxCapability = 128;

bool isCapabilityByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

HelloResult refused(std::string_view code) {
  HelloResult result;
  result.code = code;
  return result;
}

}  // namespace

HelloResult checkHello(std::string_view lineText) {
  const auto tab = lineText.find('\t');
  if (lineText.substr(0, tab) != "HELLO") return refused("hello_required");
  if (tab == std::string_view::npos) return refused("capability_required");
  const std::string_view capability = lineText.substr(tab + 1);
  // A third field, even an empty one, is a TAB in what follows the first.
  if (capability.find('\t') != std::string_view::npos) return refused("invalid_capability");
  if (capability.size() < kMinCapability || capability.size() > kMaxCapability)
    return refused("invalid_capability");
  for (char c : capability) {
    if (!isCapabilityByte(c)) return refused("invalid_capability");
  }
  HelloResult result;
  result.accepted = true;
  result.capability = std::string(capability);
  return result;
}

HelloResult performHandshake(StdinReader& reader, std::size_t maxLength) {
  InputLine line = readInputLine(reader, maxLength);
  switch (line.status) {
    case LineStatus::End:
      return refused("hello_required");
    case LineStatus::Failed: {
      HelloResult result = refused(line.code);
      result.error = line.error;
      return result;
    }
    case LineStatus::Text:
      break;
  }
  return checkHello(line.text);
}

}  // namespace orbelix::agent

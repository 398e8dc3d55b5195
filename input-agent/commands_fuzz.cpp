// Arbitrary bytes as standard input: the handshake, then every line through
// parseCommand. A parsed command written back in its plain form must parse
// to the same command; a refusal must carry one of the REJECTED codes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "commands.h"
#include "fuzz_input.h"
#include "handshake.h"
#include "line_reader.h"
#include "main_loop.h"

using namespace orbelix;
using namespace orbelix::input;

namespace {

using agent::fuzzing::inputFd;
using agent::fuzzing::require;

std::string_view stateWord(PressState s) { return s == PressState::Down ? "down" : "up"; }

struct Writer {
  std::string cap;
  std::string operator()(const Move& m) const {
    return "MOVE\t" + cap + "\t" + std::to_string(m.x) + "\t" + std::to_string(m.y);
  }
  std::string operator()(const Button& b) const {
    return "BUTTON\t" + cap + "\t" + std::string(buttonWord(b.button)) + "\t" +
           std::string(stateWord(b.state));
  }
  std::string operator()(const Wheel& w) const {
    require(w.dx >= -1200 && w.dx <= 1200 && w.dy >= -1200 && w.dy <= 1200);
    return "WHEEL\t" + cap + "\t" + std::to_string(w.dx) + "\t" + std::to_string(w.dy);
  }
  std::string operator()(const Key& k) const {
    require(!k.code.empty() && k.code.size() <= 32);
    return "KEY\t" + cap + "\t" + k.code + "\t" + std::string(stateWord(k.state));
  }
  std::string operator()(const ReleaseAll&) const { return "RELEASE_ALL\t" + cap; }
  std::string operator()(const Stop&) const { return "STOP\t" + cap; }
};

bool isRejectedCode(std::string_view code) {
  for (std::string_view known : {"capability_mismatch", "invalid_command", "invalid_coordinate",
                                 "invalid_wheel_delta", "invalid_button", "invalid_button_state",
                                 "invalid_key_code"}) {
    if (code == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = inputFd(data, size);
  agent::StdinReader reader(fd);
  agent::HelloResult hello = agent::performHandshake(reader, kMaxLineLength);
  // Without a good handshake line the commands are checked against a fixed
  // capability, so that the parser is reached either way.
  const std::string cap = hello.accepted ? hello.capability : "c";

  for (;;) {
    const agent::InputLine line = agent::readInputLine(reader, kMaxLineLength);
    if (line.status == agent::LineStatus::End) break;
    if (line.status == agent::LineStatus::Failed) continue;
    const ParsedCommand parsed = parseCommand(line.text, cap);
    if (!parsed.code.empty()) {
      require(isRejectedCode(parsed.code));
      continue;
    }
    const std::string plain = std::visit(Writer{cap}, parsed.command);
    const ParsedCommand again = parseCommand(plain, cap);
    require(again.code.empty() && again.command == parsed.command);
  }
  close(fd);
  return 0;
}

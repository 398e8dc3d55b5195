// One input-agent session of an input case: the agent started as a child of
// the kit with the recorder's environment and ORBELIX_DIAGNOSTICS=1, the
// handshake, command lines with the session's capability, and markers
// (docs/protocol/input-agent.md#which-command-a-rejected-answers) that wait,
// bounded, until every earlier line has been handled. Whatever the case's
// end, the destructor ends the agent by closing its input, which releases
// what it holds, and kills it only when it does not exit within the bound.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace orbelix::verify {

class InputAgentDriver {
 public:
  InputAgentDriver(const std::string& program, const std::map<std::string, std::string>& environment, int timeoutMs);
  ~InputAgentDriver();
  InputAgentDriver(const InputAgentDriver&) = delete;
  InputAgentDriver& operator=(const InputAgentDriver&) = delete;

  // Writes the handshake; returns the first reply line without its LF (""
  // when none came within the bound).
  std::string hello();
  // One command line: verb, the capability, then the arguments.
  void send(const std::string& verb, const std::vector<std::string>& args = {});
  void move(int x, int y) { send("MOVE", {std::to_string(x), std::to_string(y)}); }
  void button(const std::string& name, bool down) { send("BUTTON", {name, down ? "down" : "up"}); }
  void key(const std::string& name, bool down) { send("KEY", {name, down ? "down" : "up"}); }
  void wheel(int dx, int dy) { send("WHEEL", {std::to_string(dx), std::to_string(dy)}); }
  // A marker, and its answer awaited: returns the lines before it (the
  // refusals of earlier lines). Throws CaseFailure on an ERROR, the end of
  // output or the bound.
  std::vector<std::string> sync();
  // STOP: the reply line without its LF, and the exit awaited.
  std::string stop();
  // Closes the agent's input and waits for its exit; its exit status.
  int endInput();
  int pid() const;
  // What the agent wrote to standard error, once it has ended.
  std::string diagnostics();

 private:
  std::unique_ptr<testing::ChildProcess> child_;
  int timeoutMs_;
  bool ended_ = false;
};

}  // namespace orbelix::verify

#include "input_agent_driver.h"

#include <csignal>

#include "session.h"

namespace orbelix::verify {
namespace {

// The agents' session token: 43 to 128 letters, digits, "-" and "_".
const std::string kCapability = "orbelix-verify-kit-input-0123456789abcdefghij";

std::string withoutLf(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

InputAgentDriver::InputAgentDriver(const std::string& program, const std::map<std::string, std::string>& environment,
                                   int timeoutMs)
    : timeoutMs_(timeoutMs) {
  testing::ChildOptions options;
  options.setEnv = environment;
  options.setEnv["ORBELIX_DIAGNOSTICS"] = "1";
  child_ = std::make_unique<testing::ChildProcess>(program, options);
}

InputAgentDriver::~InputAgentDriver() {
  if (!ended_) {
    try {
      endInput();
    } catch (...) {
    }
  }
}

std::string InputAgentDriver::hello() {
  child_->write("HELLO\t" + kCapability + "\n");
  auto line = child_->readLine(std::chrono::milliseconds(timeoutMs_));
  return line ? withoutLf(*line) : "";
}

void InputAgentDriver::send(const std::string& verb, const std::vector<std::string>& args) {
  std::string line = verb + "\t" + kCapability;
  for (const auto& a : args) line += "\t" + a;
  child_->write(line + "\n");
}

std::vector<std::string> InputAgentDriver::sync() {
  child_->write("SYNC\n");
  std::vector<std::string> before;
  for (;;) {
    auto line = child_->readLine(std::chrono::milliseconds(timeoutMs_));
    if (!line) throw CaseFailure("waited " + std::to_string(timeoutMs_) + " ms for the marker's answer, in vain");
    std::string text = withoutLf(*line);
    if (text == "REJECTED\tcapability_mismatch") return before;
    if (text.rfind("ERROR\t", 0) == 0) throw CaseFailure("the agent ended the session: ERROR<TAB>" + text.substr(6));
    before.push_back(text);
  }
}

std::string InputAgentDriver::stop() {
  send("STOP");
  auto line = child_->readLine(std::chrono::milliseconds(timeoutMs_));
  endInput();
  return line ? withoutLf(*line) : "";
}

int InputAgentDriver::endInput() {
  child_->closeStdin();
  auto result = child_->wait(std::chrono::milliseconds(timeoutMs_));
  ended_ = true;
  if (result.timedOut) throw CaseFailure("the agent did not exit within " + std::to_string(timeoutMs_) + " ms of the end of its input");
  return result.exitCode;
}

int InputAgentDriver::pid() const { return child_->pid(); }

std::string InputAgentDriver::diagnostics() {
  if (!ended_) return "";
  return child_->wait(std::chrono::milliseconds(0)).err;
}

}  // namespace orbelix::verify

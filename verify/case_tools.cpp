#include "case_tools.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "session.h"

namespace orbelix::verify {

void check(bool holds, const std::string& otherwise) {
  if (!holds) throw CaseFailure(otherwise);
}

std::string iso(Millis ms) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm t {};
  gmtime_r(&seconds, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

Millis wallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string newCommandId() {
  static std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = "0123456789abcdef"[digit(random)];
    else if (c == 'y') c = "89ab"[digit(random) % 4];
  }
  return id;
}

std::string shown(const std::string& bytes, std::size_t limit) {
  std::string out;
  for (unsigned char c : bytes.substr(0, limit)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20) out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  return bytes.size() > limit ? out + "..." : out;
}

std::string fixed1(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}


testing::ChildResult versionRun(const std::string& program) {
  testing::ChildOptions options;
  options.args = {"--version"};
  return testing::runProgram(program, "", options);
}

std::string programName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace orbelix::verify

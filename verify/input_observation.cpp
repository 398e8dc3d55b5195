#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "input_recorder.h"

namespace orbelix::verify {
namespace {

// The shortest fixed-notation decimal that reads back as the same double,
// as the stand-in writes its positions ("720", "720.0109864957657").
std::string shortestFixed(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  char text[400];
  for (int digits = 0; digits <= 40; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  std::string s = text;
  return s;
}

}  // namespace

std::string InputObservation::logLine() const {
  switch (kind) {
    case Kind::kMouse: {
      std::string line = "mouse " + std::to_string(type) + " " + shortestFixed(x) + " " + shortestFixed(y) + " " +
                         std::to_string(button);
      const bool pressOrRelease = type == 1 || type == 2 || type == 3 || type == 4 || type == 25 || type == 26;
      if (pressOrRelease && clickState >= 2) line += " " + std::to_string(clickState);
      return line;
    }
    case Kind::kScroll: return "scroll " + std::to_string(wheel1) + " " + std::to_string(wheel2);
    case Kind::kKey: return "key " + std::to_string(keyCode) + (keyDown ? " down" : " up");
  }
  return "";
}

std::optional<InputObservation> observationFromLogLine(const std::string& line) {
  std::istringstream in(line);
  std::string head;
  in >> head;
  InputObservation o;
  auto number = [](const std::string& word, double& out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return errno == 0 && end == word.c_str() + word.size();
  };
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  double v[5] = {};
  for (std::size_t i = 0; i < words.size() && i < 5; ++i)
    if (!number(words[i], v[i]) && !(head == "key" && i == 1)) return std::nullopt;
  if (head == "mouse" && (words.size() == 4 || words.size() == 5)) {
    o.kind = InputObservation::Kind::kMouse;
    o.type = static_cast<int>(v[0]);
    o.x = v[1];
    o.y = v[2];
    o.button = static_cast<int>(v[3]);
    const bool pressOrRelease = o.type == 1 || o.type == 2 || o.type == 3 || o.type == 4 || o.type == 25 || o.type == 26;
    o.clickState = words.size() == 5 ? static_cast<std::int64_t>(v[4]) : (pressOrRelease ? 1 : 0);
    return o;
  }
  if (head == "scroll" && words.size() == 2) {
    o.kind = InputObservation::Kind::kScroll;
    o.type = 22;
    o.wheel1 = static_cast<std::int64_t>(v[0]);
    o.wheel2 = static_cast<std::int64_t>(v[1]);
    return o;
  }
  if (head == "key" && words.size() == 2 && (words[1] == "down" || words[1] == "up")) {
    o.kind = InputObservation::Kind::kKey;
    o.keyCode = static_cast<int>(v[0]);
    o.keyDown = words[1] == "down";
    o.type = o.keyDown ? 10 : 11;
    return o;
  }
  return std::nullopt;
}

}  // namespace orbelix::verify

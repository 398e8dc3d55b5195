// The input recorder on the stand-ins: the agents of the input cases write
// the stand-in's event log (ORBELIX_INPUT_EVENTS) into a folder of the
// recorder's own, on a display of 1440 x 900 points at 0, 0; what arrived is
// that log read back. The "window" is a rectangle of the display around its
// centre, where the agent starts; the stand-in has no title bar, text fields
// or drag sessions, so the cases that need them are skipped here.
//
// ORBELIX_VERIFY_WINDOW=not-key plays a window that cannot be made key (a
// fault for the tests: every input case must then fail before it posts).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "input_recorder.h"

namespace orbelix::verify {
namespace {

const PointRect kDisplay{0, 0, 1440, 900};
const PointRect kWindow{220, 150, 1000, 600};

class StandInRecorder final : public InputRecorder {
 public:
  StandInRecorder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbelix-verify-input-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the event log's folder");
    dir_ = pattern;
    log_ = dir_ + "/events.log";
  }
  ~StandInRecorder() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string backend() const override { return "stand-ins"; }

  // The keyboard type the stand-in plays: ORBELIX_INPUT_KEYBOARD of the
  // kit's own environment, read as the stand-in agent reads it (iso, jis,
  // anything else ANSI), and handed on to every agent the kit starts.
  static std::string keyboardType() {
    const char* value = std::getenv("ORBELIX_INPUT_KEYBOARD");
    const std::string type = value ? value : "";
    return type == "iso" ? "ISO" : type == "jis" ? "JIS" : "ANSI";
  }

  InputFacts facts() override {
    InputFacts f;
    f.mainDisplay = kDisplay;
    f.keyboardType = keyboardType();
    f.doubleClickIntervalSeconds = 0.5;  // the stand-in's fixed interval
    return f;
  }

  std::optional<std::map<std::string, std::string>> agentEnvironment(const AgentSetup& setup) override {
    // The stand-in models both permissions apart, as a Mac has them, and
    // the keyboard type the kit was started with.
    return std::map<std::string, std::string>{
        {"ORBELIX_INPUT_DISPLAY", "0,0,1440,900"},
        {"ORBELIX_INPUT_EVENTS", log_},
        {"ORBELIX_INPUT_TRUSTED", setup.trusted ? "1" : "0"},
        {"ORBELIX_INPUT_POST_ALLOWED", setup.postingAllowed ? "1" : "0"},
        {"ORBELIX_INPUT_KEYBOARD", keyboardType() == "ISO" ? "iso" : keyboardType() == "JIS" ? "jis" : "ansi"},
    };
  }
  AgentSetup systemSetup() override { return {}; }

  std::optional<PointRect> region(InputRegion part) override {
    switch (part) {
      case InputRegion::kArea: return kWindow;
      case InputRegion::kLane: return PointRect{kWindow.x + 40, kWindow.y + 330, 920, 40};
      case InputRegion::kDragSource: return PointRect{kWindow.x + 50, kWindow.y + 100, 300, 300};
      case InputRegion::kDropTarget: return PointRect{kWindow.x + 600, kWindow.y + 100, 300, 300};
      default: return std::nullopt;
    }
  }

  std::string prepare() override {
    const char* fault = std::getenv("ORBELIX_VERIFY_WINDOW");
    if (fault && std::string(fault) == "not-key")
      return "the recording window is not key (another application is in front; ORBELIX_VERIFY_WINDOW=not-key)";
    // The pointer: each case's agent starts at the display's centre, inside
    // the window, and is moved only by the case.
    return "";
  }
  bool focus(InputRegion) override { return false; }
  std::optional<std::string> text(InputRegion) override { return std::nullopt; }

  void startRecording() override { offset_ = lines().size(); }

  std::vector<InputObservation> recorded(int) override {
    // The stand-in writes each event before the agent's next reply: a case
    // that has seen its marker's answer finds every event in the log.
    std::vector<InputObservation> out;
    auto all = lines();
    for (std::size_t i = offset_; i < all.size(); ++i) {
      auto o = observationFromLogLine(all[i]);
      if (o) out.push_back(*o);
    }
    return out;
  }

  std::optional<std::pair<double, double>> pointer() override {
    std::optional<std::pair<double, double>> at;
    for (const auto& line : lines()) {
      auto o = observationFromLogLine(line);
      if (o && o->kind == InputObservation::Kind::kMouse) at = std::make_pair(o->x, o->y);
    }
    return at;
  }

  std::string displayAt(double x, double y) override { return kDisplay.contains(x, y) ? "main" : "none"; }

  HeldInput held() override {
    std::set<int> keys, buttons;
    for (const auto& line : lines()) {
      auto o = observationFromLogLine(line);
      if (!o) continue;
      if (o->kind == InputObservation::Kind::kKey) {
        if (o->keyDown) keys.insert(o->keyCode);
        else keys.erase(o->keyCode);
      } else if (o->kind == InputObservation::Kind::kMouse) {
        if (o->type == 1 || o->type == 3 || o->type == 25) buttons.insert(o->button);
        if (o->type == 2 || o->type == 4 || o->type == 26) buttons.erase(o->button);
      }
    }
    return {std::vector<int>(keys.begin(), keys.end()), std::vector<int>(buttons.begin(), buttons.end()), std::nullopt};
  }

  std::optional<int> drops() override { return std::nullopt; }
  std::optional<std::pair<double, double>> windowMoved() override { return std::nullopt; }

  // What the stand-in "system" still holds is released as the host would
  // release it: one release line each in its event stream.
  std::string restore() override {
    HeldInput h = held();
    if (!h.any()) return "";
    std::ofstream out(log_, std::ios::app);
    std::string released;
    for (int k : h.keys) {
      out << "key " << k << " up\n";
      released += " key " + std::to_string(k);
    }
    auto at = pointer().value_or(std::make_pair(kDisplay.midX(), kDisplay.midY()));
    for (int b : h.buttons) {
      InputObservation up;
      up.type = b == 0 ? 2 : b == 1 ? 4 : 26;
      up.x = at.first;
      up.y = at.second;
      up.button = b;
      out << up.logLine() << "\n";
      released += " button " + std::to_string(b);
    }
    return "released" + released;
  }

 private:
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string dir_;
  std::string log_;
  std::size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<InputRecorder> InputRecorder::Create() { return std::make_unique<StandInRecorder>(); }

}  // namespace orbelix::verify

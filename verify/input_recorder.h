// What arrived of the input agent's events, for the kit's input cases: on a
// Mac a recording window of the kit's host application that records every
// event the application receives from its event stream (no event tap, so no
// Input Monitoring permission; input_recorder_macos.mm); elsewhere the
// stand-in's event log (docs/stand-ins.md), read back into the same
// observations (input_recorder_standin.cpp). A case passes on what the
// recorder saw, never on the agent's replies.
//
// Every call comes from the thread that runs the cases.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelix::verify {

// A rectangle in global display coordinates (points; origin at the main
// display's upper-left corner, y downwards), as the agent maps onto.
struct PointRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
};

// One event as it arrived. The first fields are those of the stand-in's log
// line; the optional ones only where the backend has them.
struct InputObservation {
  enum class Kind { kMouse, kScroll, kKey };
  Kind kind = Kind::kMouse;
  // The event type number: mouse 1-7 and 25-27 as in the log; keys 10 down,
  // 11 up, 12 a modifier's flags change; scroll 22.
  int type = 0;
  double x = 0, y = 0;  // mouse: the location
  int button = 0;       // mouse: 0 left, 1 right, 2 other
  // Presses and releases: the click count (the log's COUNT, else 1).
  std::int64_t clickState = 0;
  int keyCode = -1;     // keys: the virtual key code
  bool keyDown = false; // keys: down (a modifier: its flag set after the change)
  // Scroll: the vertical and the horizontal value in the unit posted (the
  // log's WHEEL1 and WHEEL2; on a Mac the point deltas of a pixel scroll).
  std::int64_t wheel1 = 0, wheel2 = 0;

  std::optional<std::int64_t> deltaX, deltaY;        // the integer movement
  std::optional<double> doubleDeltaX, doubleDeltaY;  // the movement as AppKit gives it
  std::optional<std::uint64_t> flags;                // the modifier flags
  std::optional<bool> isRepeat;                      // key down: a repeat
  std::optional<std::int64_t> lineDelta1, lineDelta2;
  std::optional<bool> continuous;                    // scroll: in pixels, not lines
  std::optional<int> scrollPhase, momentumPhase;
  std::optional<std::int64_t> sourcePid;             // the posting process

  // The stand-in's event-log line of this event, without its LF.
  std::string logLine() const;
};

// The stand-in's event-log line read back ("mouse 5 720 450 0"); none for a
// line of another form.
std::optional<InputObservation> observationFromLogLine(const std::string& line);

// What the system says about its input, read once by the recorder.
struct InputFacts {
  PointRect mainDisplay;
  std::optional<PointRect> displayRightOfMain;  // a display whose left edge is the main one's right edge
  std::string keyboardType;                     // "ANSI", "ISO", "JIS" or "unknown"
  double doubleClickIntervalSeconds = 0.5;
  std::optional<bool> naturalScrolling;         // the user's scrolling direction setting
  // The host application (the agent's responsible process): trusted for
  // Accessibility, and allowed to post events (not the same on recent macOS).
  std::optional<bool> trusted;
  std::optional<bool> postingAllowed;
};

// The parts of the recording window a case aims at: the whole of it; a lane
// across it that holds no other part (where a drag starts no drag session);
// a drag source and a drop target; its title bar; a text field and a secure
// text field.
enum class InputRegion { kArea, kLane, kDragSource, kDropTarget, kTitleBar, kTextField, kSecureField };

// What the system shows held now.
struct HeldInput {
  std::vector<int> keys;     // virtual key codes
  std::vector<int> buttons;  // 0 left, 1 right, 2 other
  std::optional<bool> capsLock;  // the system's Caps Lock state, where it has one
  bool any() const { return !keys.empty() || !buttons.empty(); }
};

// How the agent of a case is to start. On a Mac the permissions are the
// host's and cannot be changed by the kit: a setup other than the system's
// is not available there.
struct AgentSetup {
  bool trusted = true;
  bool postingAllowed = true;
};

struct InputRecorder {
  virtual ~InputRecorder() = default;

  // The platform's recorder: the recording window on a Mac's release build,
  // the stand-in's event log elsewhere. Makes its window on first use.
  static std::unique_ptr<InputRecorder> Create();

  virtual std::string backend() const = 0;  // "stand-ins", "recording window"
  virtual InputFacts facts() = 0;

  // The agent's environment for this setup (the stand-in's ORBELIX_INPUT_*),
  // or none when the backend cannot give it that setup.
  virtual std::optional<std::map<std::string, std::string>> agentEnvironment(const AgentSetup& setup) = 0;
  // Which setup the agent gets without asking (on a Mac: the host's grants).
  virtual AgentSetup systemSetup() = 0;

  // Where a part of the window is now, in global points; none where the
  // backend has no such part (the stand-in has no title bar or text field).
  virtual std::optional<PointRect> region(InputRegion part) = 0;

  // Before each case: the window key and frontmost and the pointer inside
  // it. "" when so, else why it cannot be made so; then the case must post
  // nothing.
  virtual std::string prepare() = 0;
  // Makes a text field the one that receives keys (and empties it); false
  // where there is none.
  virtual bool focus(InputRegion field) = 0;
  // The text in a field, where the backend has one.
  virtual std::optional<std::string> text(InputRegion field) = 0;

  // Drops what was recorded so far.
  virtual void startRecording() = 0;
  // Everything recorded since startRecording, in order of arrival, after
  // waiting `settleMs` for events still on their way.
  virtual std::vector<InputObservation> recorded(int settleMs) = 0;
  // Where the pointer is now, and which display holds a point ("main",
  // "other" or "none").
  virtual std::optional<std::pair<double, double>> pointer() = 0;
  virtual std::string displayAt(double x, double y) = 0;
  // What the system shows held now (the stand-in: the log's presses without
  // their releases since startRecording).
  virtual HeldInput held() = 0;
  // What a drag did: the drops the drop target received since
  // startRecording, and how far the window moved (points, x and y). None
  // where the backend has no drag sessions or window.
  virtual std::optional<int> drops() = 0;
  virtual std::optional<std::pair<double, double>> windowMoved() = 0;

  // After each case, whatever its end: every key and button the system shows
  // held is released, the pointer goes back where it was before the first
  // case and the window back to its place. Returns what it had to release
  // ("" nothing).
  virtual std::string restore() = 0;
};

}  // namespace orbelix::verify

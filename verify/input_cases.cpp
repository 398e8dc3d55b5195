#include "input_cases.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "input_agent_driver.h"
#include "input_recorder.h"

namespace orbelix::verify {
namespace {

using Kind = InputObservation::Kind;

// The page's key table (docs/protocol/input-agent.md#key-names), written
// here from the page and not taken from the agent's sources, so that the
// agent is held to what the page promises.
struct PageKey {
  const char* name;
  int code;
};
constexpr PageKey kPageKeys[] = {
    {"KeyA", 0}, {"KeyS", 1}, {"KeyD", 2}, {"KeyF", 3}, {"KeyH", 4}, {"KeyG", 5}, {"KeyZ", 6}, {"KeyX", 7},
    {"KeyC", 8}, {"KeyV", 9}, {"KeyB", 11}, {"KeyQ", 12}, {"KeyW", 13}, {"KeyE", 14}, {"KeyR", 15},
    {"KeyY", 16}, {"KeyT", 17}, {"KeyO", 31}, {"KeyU", 32}, {"KeyI", 34}, {"KeyP", 35}, {"KeyL", 37},
    {"KeyJ", 38}, {"KeyK", 40}, {"KeyN", 45}, {"KeyM", 46},
    {"Digit1", 18}, {"Digit2", 19}, {"Digit3", 20}, {"Digit4", 21}, {"Digit6", 22}, {"Digit5", 23},
    {"Digit9", 25}, {"Digit7", 26}, {"Digit8", 28}, {"Digit0", 29},
    {"Equal", 24}, {"Minus", 27}, {"BracketRight", 30}, {"BracketLeft", 33}, {"Quote", 39},
    {"Semicolon", 41}, {"Backslash", 42}, {"Comma", 43}, {"Slash", 44}, {"Period", 47}, {"Backquote", 50},
    {"Enter", 36}, {"Tab", 48}, {"Space", 49}, {"Backspace", 51}, {"Escape", 53}, {"Delete", 117},
    {"MetaLeft", 55}, {"ShiftLeft", 56}, {"CapsLock", 57}, {"AltLeft", 58}, {"ControlLeft", 59},
    {"ShiftRight", 60}, {"AltRight", 61}, {"ControlRight", 62},
    {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98}, {"F8", 100},
    {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111},
    {"Home", 115}, {"PageUp", 116}, {"End", 119}, {"PageDown", 121}, {"ArrowLeft", 123}, {"ArrowRight", 124},
    {"ArrowDown", 125}, {"ArrowUp", 126},
};

constexpr std::uint64_t kShift = 0x00020000, kCommand = 0x00100000, kAlphaShift = 0x00010000,
                        kControl = 0x00040000, kOption = 0x00080000, kNumericPad = 0x00200000,
                        kSecondaryFn = 0x00800000;
// The device-independent modifier bits that the page promises exactly.
constexpr std::uint64_t kPromisedFlags = 0x00FF0000;

// The flag a modifier key holds, 0 for the others (left and right alike).
std::uint64_t modifierFlag(const std::string& name) {
  if (name == "ShiftLeft" || name == "ShiftRight") return kShift;
  if (name == "ControlLeft" || name == "ControlRight") return kControl;
  if (name == "AltLeft" || name == "AltRight") return kOption;
  if (name == "MetaLeft") return kCommand;
  if (name == "CapsLock") return kAlphaShift;
  return 0;
}
// The key's own flags: Fn for the function and navigation keys and forward
// delete, the numeric pad as well for the arrows.
std::uint64_t ownFlags(const std::string& name) {
  if (name.rfind("Arrow", 0) == 0) return kSecondaryFn | kNumericPad;
  if ((name.size() >= 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') || name == "Home" ||
      name == "End" || name == "PageUp" || name == "PageDown" || name == "Delete")
    return kSecondaryFn;
  return 0;
}

std::string hexFlags(std::uint64_t f) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(f));
  return text;
}

// A reply line as the protocol page writes it: its TAB as <TAB>.
std::string shownReply(std::string line) {
  for (std::size_t at = line.find('\t'); at != std::string::npos; at = line.find('\t', at)) line.replace(at, 1, "<TAB>");
  return line;
}

void check(bool holds, const std::string& otherwise) {
  if (!holds) throw CaseFailure(otherwise);
}

void sleepMs(int ms) {
  struct timespec t {ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&t, nullptr);
}

// The recorder that every input case shares, made (its window too) when the
// first input case runs.
InputRecorder& recorder() {
  static std::unique_ptr<InputRecorder> shared = InputRecorder::Create();
  return *shared;
}

// One input case as it plays: the recorder's facts, the agent, the mapping.
struct InputRun {
  Session& session;
  InputRecorder& rec;
  InputFacts facts;
  bool standIns;
  std::unique_ptr<InputAgentDriver> agent;
  // Positions compared exactly on the stand-in (its log is the agent's own
  // double), within half a point on a Mac (the window server's location).
  double tolerance() const { return standIns ? 0 : 0.5; }
  int settleMs() const { return standIns ? 0 : 300; }

  // Starts the case's agent with this setup and expects READY.
  void start(const AgentSetup& setup = {}) {
    // Without the grant every agent would end at its handshake, and ask the
    // system for its prompt again: the case says what is missing instead.
    if (setup.trusted && facts.trusted && !*facts.trusted)
      throw CaseFailure("the host application is not trusted for Accessibility: allow it under System Settings › "
                        "Privacy & Security › Accessibility, then run the kit again");
    if (setup.postingAllowed && facts.postingAllowed && !*facts.postingAllowed)
      throw CaseFailure("the host application is not allowed to post events (CGPreflightPostEventAccess)");
    auto env = rec.agentEnvironment(setup);
    if (!env) throw CaseSkip("the " + rec.backend() + " cannot start the agent with this setup");
    agent = std::make_unique<InputAgentDriver>(session.options.inputAgent, *env, session.options.requestTimeoutMs);
    const std::string first = agent->hello();
    check(first == "READY\tmacos", "the agent answered the handshake with \"" + shownReply(first) + "\", not READY");
  }
  InputAgentDriver& a() { return *agent; }

  // The point the agent maps x (or y) to, as the page states it.
  double px(int x) const {
    const auto& d = facts.mainDisplay;
    return x == 65535 ? d.x + d.width - 1 : d.x + (d.width * x) / 65535;
  }
  double py(int y) const {
    const auto& d = facts.mainDisplay;
    return y == 65535 ? d.y + d.height - 1 : d.y + (d.height * y) / 65535;
  }
  // The agent's coordinate for a point: x = round(65535 (p - X) / W).
  int ax(double p) const {
    const auto& d = facts.mainDisplay;
    return std::clamp(static_cast<int>(std::lround(65535 * (p - d.x) / d.width)), 0, 65535);
  }
  int ay(double p) const {
    const auto& d = facts.mainDisplay;
    return std::clamp(static_cast<int>(std::lround(65535 * (p - d.y) / d.height)), 0, 65535);
  }
  PointRect area() { return part(InputRegion::kArea, "window"); }
  // Starts the case's agent, puts the pointer at the window's middle and
  // starts recording from there; returns that point in the agent's terms.
  std::pair<int, int> startAtMiddle() {
    start();
    const auto target = area();
    const int x = ax(target.midX()), y = ay(target.midY());
    a().move(x, y);
    a().sync();
    rec.startRecording();
    return {x, y};
  }
  // A part of the window, or the case is skipped where the backend has none.
  PointRect part(InputRegion which, const std::string& what) {
    auto r = rec.region(which);
    if (!r) throw CaseSkip("the " + rec.backend() + " has no " + what);
    return *r;
  }

  // What arrived from this case's agent: events of other processes, such as
  // the person's own mouse, are left out where the system names the agent
  // as the poster of any; where it names none, everything that arrived.
  std::vector<InputObservation> arrived() {
    const auto all = rec.recorded(settleMs());
    bool named = false;
    for (const auto& o : all) named = named || (agent && o.sourcePid && *o.sourcePid == agent->pid());
    if (!named) return all;
    std::vector<InputObservation> out;
    for (const auto& o : all)
      if (o.sourcePid && *o.sourcePid == agent->pid()) out.push_back(o);
    return out;
  }
};

std::string lines(const std::vector<InputObservation>& events, std::size_t limit = 12) {
  std::string out;
  for (std::size_t i = 0; i < events.size() && i < limit; ++i) out += (i ? "; " : "") + events[i].logLine();
  if (events.size() > limit) out += "; ... (" + std::to_string(events.size()) + " in all)";
  return events.empty() ? "nothing" : out;
}

// Whether an observation is the expected event, on the log's fields.
bool same(const InputObservation& want, const InputObservation& got, double tolerance) {
  if (want.kind != got.kind) return false;
  switch (want.kind) {
    case Kind::kMouse:
      return want.type == got.type && want.button == got.button && want.clickState == got.clickState &&
             std::fabs(want.x - got.x) <= tolerance && std::fabs(want.y - got.y) <= tolerance;
    case Kind::kScroll: return want.wheel1 == got.wheel1 && want.wheel2 == got.wheel2;
    case Kind::kKey: return want.keyCode == got.keyCode && want.keyDown == got.keyDown;
  }
  return false;
}

void expectEvents(InputRun& run, const std::vector<InputObservation>& want, const std::vector<InputObservation>& got,
                  const std::string& what) {
  bool ok = want.size() == got.size();
  for (std::size_t i = 0; ok && i < want.size(); ++i) ok = same(want[i], got[i], run.tolerance());
  check(ok, what + ": expected " + lines(want) + "; arrived " + lines(got));
}

InputObservation mouse(int type, double x, double y, int button = 0, std::int64_t clickState = 0) {
  InputObservation o;
  o.kind = Kind::kMouse;
  o.type = type;
  o.x = x;
  o.y = y;
  o.button = button;
  const bool pressOrRelease = type == 1 || type == 2 || type == 3 || type == 4 || type == 25 || type == 26;
  o.clickState = pressOrRelease ? (clickState ? clickState : 1) : 0;
  return o;
}
InputObservation keyEvent(int code, bool down) {
  InputObservation o;
  o.kind = Kind::kKey;
  o.keyCode = code;
  o.keyDown = down;
  o.type = down ? 10 : 11;
  return o;
}
InputObservation scrollEvent(std::int64_t wheel1, std::int64_t wheel2) {
  InputObservation o;
  o.kind = Kind::kScroll;
  o.type = 22;
  o.wheel1 = wheel1;
  o.wheel2 = wheel2;
  return o;
}

// Plays one input case: the window proven ready first, the agent and the
// recorder's restore after it on every path.
std::string playInput(Session& s, const std::function<std::string(InputRun&)>& body) {
  InputRecorder& rec = recorder();
  const std::string notReady = rec.prepare();
  if (!notReady.empty()) {
    // prepare may have moved the pointer into the window: it goes back.
    rec.restore();
    throw CaseFailure("nothing was posted: " + notReady);
  }
  InputRun run{s, rec, rec.facts(), rec.backend() == "stand-ins", nullptr};
  rec.startRecording();
  std::string observed;
  std::exception_ptr failure;
  try {
    observed = body(run);
  } catch (...) {
    failure = std::current_exception();
  }
  if (run.agent) {
    // The agent's end of input releases what it holds; its diagnostics
    // (ORBELIX_DIAGNOSTICS=1) are kept with the case.
    try {
      run.agent->endInput();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    const std::string err = run.agent->diagnostics();
    s.addDiagnostics("$ input-agent (pid " + std::to_string(run.agent->pid()) + ")\n" +
                     (err.empty() ? std::string("(no diagnostics)\n") : err));
    run.agent.reset();
  }
  const std::string released = rec.restore();
  if (!released.empty()) s.addDiagnostics("after the case the recorder " + released + "\n");
  if (failure) std::rethrow_exception(failure);
  return observed;
}

// ---------------------------------------------------------------- start-up

std::string startTrusted(InputRun& run) {
  const AgentSetup system = run.rec.systemSetup();
  if (!system.trusted || !system.postingAllowed) {
    // The agent's start makes the system show its Accessibility prompt.
    run.agent = std::make_unique<InputAgentDriver>(run.session.options.inputAgent,
                                                   run.rec.agentEnvironment(system).value_or(std::map<std::string, std::string>{}),
                                                   run.session.options.requestTimeoutMs);
    const std::string first = run.agent->hello();
    throw CaseFailure("the agent answered \"" + shownReply(first) + "\": the host application is " +
                      (system.trusted ? "trusted but not allowed to post events" : "not trusted for Accessibility") +
                      "; allow \"Orbelix Verify\" under System Settings › Privacy & Security › Accessibility, then run "
                      "the kit again");
  }
  run.start();
  const auto target = run.area();
  const int x = run.ax(target.midX() + 10), y = run.ay(target.midY() + 10);
  run.a().move(x, y);
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, {mouse(5, run.px(x), run.py(y))}, got, "the move");
  auto yesNo = [](const std::optional<bool>& b) { return b ? (*b ? "yes" : "no") : "not known here"; };
  return std::string("READY; trusted: ") + yesNo(run.facts.trusted) + ", allowed to post: " +
         yesNo(run.facts.postingAllowed) + "; the move arrived: " + lines(got);
}

// The agent started without a permission: what it answers, and nothing
// arrives.
std::string startWithout(InputRun& run, const AgentSetup& setup, const std::string& missing) {
  auto env = run.rec.agentEnvironment(setup);
  if (!env)
    throw CaseSkip("the " + run.rec.backend() + " cannot start the agent " + missing +
                   ": the host holds it, and only a person removes a grant (System Settings)");
  run.agent = std::make_unique<InputAgentDriver>(run.session.options.inputAgent, *env, run.session.options.requestTimeoutMs);
  const std::string first = run.agent->hello();
  run.a().move(run.ax(run.area().midX()), run.ay(run.area().midY()));
  run.a().key("ShiftLeft", true);
  const int status = run.a().endInput();
  const auto got = run.arrived();
  check(got.empty(), "events arrived from an agent " + missing + ": " + lines(got));
  return "the agent " + missing + " answered \"" + shownReply(first) + "\" (exit " + std::to_string(status) +
         "); nothing arrived";
}

// ---------------------------------------------------------------- the display

std::string farEdge(InputRun& run) {
  run.start();
  const auto& d = run.facts.mainDisplay;
  // The middle of each edge, not the corners: on a Mac a corner can start
  // a hot-corner action (Quick Note by default at the bottom right).
  struct Aim {
    int x, y;
    const char* where;
  };
  std::vector<Aim> aims = {{0, 32768, "left edge"}, {65535, 32768, "right edge"}, {32768, 0, "top edge"},
                           {32768, 65535, "bottom edge"}};
  if (run.standIns) aims.insert(aims.end(), {{0, 0, "first point"}, {65535, 65535, "last point"}});
  std::string observed;
  for (const auto& aim : aims) {
    run.a().move(aim.x, aim.y);
    run.a().sync();
    auto at = run.rec.pointer();
    check(at.has_value(), "the pointer's position cannot be read after MOVE to the " + std::string(aim.where));
    const double wantX = run.px(aim.x), wantY = run.py(aim.y);
    char text[200];
    std::snprintf(text, sizeof text, "MOVE %d %d: the pointer at %.6g, %.6g (expected %.6g, %.6g)", aim.x, aim.y,
                  at->first, at->second, wantX, wantY);
    check(std::fabs(at->first - wantX) <= run.tolerance() && std::fabs(at->second - wantY) <= run.tolerance(), text);
    check(run.rec.displayAt(at->first, at->second) == "main",
          std::string(text) + ", which is not on the main display");
    observed += std::string(observed.empty() ? "" : "; ") + text;
  }
  (void)d;
  run.a().move(run.ax(run.area().midX()), run.ay(run.area().midY()));
  run.a().sync();
  return observed;
}

std::string beyondEdge(InputRun& run) {
  if (!run.facts.displayRightOfMain) throw CaseSkip("needs a second display arranged to the right of the main one");
  run.start();
  run.a().move(65535, 32768);
  run.a().sync();
  auto at = run.rec.pointer();
  check(at.has_value(), "the pointer's position cannot be read");
  const std::string on = run.rec.displayAt(at->first, at->second);
  check(on == "main", "MOVE 65535 landed at " + std::to_string(at->first) + " on the " + on + " display");
  run.a().move(run.ax(run.area().midX()), run.ay(run.area().midY()));
  run.a().sync();
  return "MOVE 65535 32768 stayed on the main display at x " + std::to_string(at->first) +
         "; the display to the right begins at " + std::to_string(run.facts.displayRightOfMain->x);
}

// ---------------------------------------------------------------- moves and drags

// Halves upwards on both sides of 0, as the agent rounds its positions.
long long wholePoint(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

std::string moveDeltas(InputRun& run) {
  run.start();
  const auto target = run.area();
  const int x0 = run.ax(target.x + 100), y = run.ay(target.midY());
  std::vector<int> xs;
  // Twelve steps of 41 (0.9 points on a display 1440 points wide).
  for (int i = 0; i <= 12; ++i) xs.push_back(x0 + 41 * i);
  for (int x : xs) run.a().move(x, y);
  run.a().sync();
  auto got = run.arrived();
  std::vector<InputObservation> want;
  for (int x : xs) want.push_back(mouse(5, run.px(x), run.py(y)));
  expectEvents(run, want, got, "the moves");
  const long long distance = wholePoint(run.px(xs.back())) - wholePoint(run.px(xs.front()));
  if (!got.front().deltaX) return "13 moves arrived where the page maps them; movement: not in the stand-in's log";
  long long sum = 0, sumY = 0;
  for (std::size_t i = 1; i < got.size(); ++i) {
    sum += got[i].deltaX.value_or(0);
    sumY += got[i].deltaY.value_or(0);
  }
  check(sum == distance && sumY == 0, "the movements add up to " + std::to_string(sum) + ", " + std::to_string(sumY) +
                                          "; the whole points travelled are " + std::to_string(distance) + ", 0");
  std::string doubles;
  if (got.back().doubleDeltaX) {
    double d = 0;
    for (std::size_t i = 1; i < got.size(); ++i) d += got[i].doubleDeltaX.value_or(0);
    doubles = "; AppKit's movement adds up to " + std::to_string(d);
  }
  return "13 moves arrived; their movements add up to " + std::to_string(sum) + ", the distance in whole points" +
         doubles;
}

// A press, `steps` drags from `from` to `to`, a release; the events that
// arrived, checked against the mapping when `checkArrival` (a drag session
// or the window server's own window drag takes the events away from the
// application's stream, so those cases judge what the drag did instead).
std::vector<InputObservation> drag(InputRun& run, const PointRect& from, const PointRect& to, int steps,
                                   bool checkArrival = true) {
  const int x0 = run.ax(from.midX()), y0 = run.ay(from.midY());
  const int x1 = run.ax(to.midX()), y1 = run.ay(to.midY());
  run.a().move(x0, y0);
  run.a().sync();
  run.rec.startRecording();
  run.a().button("left", true);
  std::vector<InputObservation> want = {mouse(1, run.px(x0), run.py(y0))};
  for (int i = 1; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    run.a().move(x, y);
    want.push_back(mouse(6, run.px(x), run.py(y)));
    // A drag session starts from events spread over time, as a hand makes them.
    if (!run.standIns) {
      run.a().sync();
      sleepMs(15);
    }
  }
  run.a().button("left", false);
  want.push_back(mouse(2, run.px(x1), run.py(y1)));
  run.a().sync();
  auto got = run.arrived();
  if (checkArrival) expectEvents(run, want, got, "the drag");
  return got;
}

std::string dragEvents(InputRun& run) {
  run.start();
  // Along the lane, from its left end to its right end.
  const PointRect lane = run.part(InputRegion::kLane, "lane across the window");
  PointRect from = lane, to = lane;
  from.width = to.width = lane.width / 8;
  to.x = lane.x + lane.width - to.width;
  auto got = drag(run, from, to, 12);
  if (!got[1].deltaX) return "a press, 12 drags and a release arrived where the page maps them; movement: not logged";
  long long sum = 0;
  for (std::size_t i = 1; i + 1 < got.size(); ++i) sum += got[i].deltaX.value_or(0);
  const long long distance = wholePoint(got[got.size() - 2].x) - wholePoint(got.front().x);
  check(sum == distance, "the drags' movements add up to " + std::to_string(sum) + ", the distance is " +
                             std::to_string(distance));
  return "a press, 12 drags and a release arrived; the drags' movements add up to the distance, " +
         std::to_string(sum);
}

std::string dragSession(InputRun& run) {
  run.start();
  if (!run.rec.drops()) throw CaseSkip("the " + run.rec.backend() + " has no drag sessions");
  drag(run, run.part(InputRegion::kDragSource, "drag source"), run.part(InputRegion::kDropTarget, "drop target"), 24,
       false);
  auto drops = run.rec.drops();
  check(drops && *drops == 1, "the drop target received " + std::to_string(drops.value_or(0)) +
                                  " drops: the drag started no drag session");
  return "the drag started a drag session; the drop target received it";
}

std::string dragTitleBar(InputRun& run) {
  run.start();
  auto bar = run.part(InputRegion::kTitleBar, "title bar");
  PointRect to = bar;
  to.x += 60;
  to.y += 40;
  drag(run, bar, to, 20, false);
  auto moved = run.rec.windowMoved();
  check(moved && std::fabs(moved->first - (run.px(run.ax(to.midX())) - run.px(run.ax(bar.midX())))) <= 1.5 &&
            std::fabs(moved->second - (run.py(run.ay(to.midY())) - run.py(run.ay(bar.midY())))) <= 1.5,
        "the window moved by " + (moved ? std::to_string(moved->first) + ", " + std::to_string(moved->second) : "nothing") +
            ", not by the drag's 60, 40 points");
  return "the window moved by " + std::to_string(moved->first) + ", " + std::to_string(moved->second);
}

// ---------------------------------------------------------------- clicks

std::string clicks(InputRun& run) {
  const double interval = run.facts.doubleClickIntervalSeconds;
  if (interval > 3) throw CaseSkip("the double-click interval is " + std::to_string(interval) + " s; the case waits at most 3 s between clicks");
  const auto [x, y] = run.startAtMiddle();
  std::vector<InputObservation> want;
  const double px = run.px(x), py = run.py(y);
  for (int clicksInRow = 1; clicksInRow <= 3; ++clicksInRow) {
    for (int n = 1; n <= clicksInRow; ++n) {
      run.a().button("left", true);
      run.a().button("left", false);
      want.push_back(mouse(1, px, py, 0, n));
      want.push_back(mouse(2, px, py, 0, n));
    }
    run.a().sync();
    // Longer than the interval: the next press starts a new count.
    sleepMs(static_cast<int>(interval * 1000) + 200);
  }
  expectEvents(run, want, run.arrived(), "single, double and triple click");
  char text[160];
  std::snprintf(text, sizeof text, "click counts 1; 1, 2; 1, 2, 3 on press and release (double-click interval %.2f s)",
                interval);
  return text;
}

// ---------------------------------------------------------------- keys

// A key's down and up as they arrived, flags checked where the backend has
// them; `held` is the flags of the modifiers held around it.
void expectKey(InputRun& run, const std::vector<InputObservation>& got, std::size_t at, const std::string& name,
               int code, std::uint64_t held, std::string& flagsSeen) {
  const std::uint64_t mod = modifierFlag(name), own = ownFlags(name);
  for (int i = 0; i < 2; ++i) {
    const bool down = i == 0;
    const auto& o = got[at + i];
    check(o.kind == Kind::kKey && o.keyCode == code && o.keyDown == down,
          name + ": expected " + keyEvent(code, down).logLine() + ", arrived " + o.logLine());
    if (!o.flags) continue;
    const std::uint64_t want = held | own | (down ? mod : 0);
    check((*o.flags & kPromisedFlags) == want, name + (down ? " down" : " up") + ": flags " +
                                                   hexFlags(*o.flags & kPromisedFlags) + ", expected " + hexFlags(want));
    if (own && down) flagsSeen += " " + name + " " + hexFlags(*o.flags & kPromisedFlags);
  }
  (void)run;
}

std::string keysTable(InputRun& run) {
  run.start();
  // F11 shows the desktop on a Mac by default: not typed into a person's Mac.
  std::vector<PageKey> keys;
  std::string left;
  for (auto k : kPageKeys) {
    if (!run.standIns && std::string(k.name) == "F11") {
      left = "; F11 left out (the system's Show Desktop shortcut)";
      continue;
    }
    // The page's one key whose code depends on the keyboard type.
    if (std::string(k.name) == "Backquote" && run.facts.keyboardType == "ISO") k.code = 10;
    keys.push_back(k);
  }
  // Into the window's own view, which takes every key: in a text field Tab
  // would move on to the secure field.
  run.rec.startRecording();
  for (const auto& k : keys) {
    run.a().key(k.name, true);
    run.a().key(k.name, false);
  }
  run.a().sync();
  auto got = run.arrived();
  std::string flagsSeen;
  std::vector<InputObservation> want;
  for (const auto& k : keys) {
    want.push_back(keyEvent(k.code, true));
    want.push_back(keyEvent(k.code, false));
  }
  check(got.size() == want.size(), "expected " + std::to_string(want.size()) + " key events, arrived " +
                                       std::to_string(got.size()) + ": " + lines(got, 200));
  for (std::size_t i = 0; i < keys.size(); ++i) expectKey(run, got, 2 * i, keys[i].name, keys[i].code, 0, flagsSeen);
  return std::to_string(keys.size()) + " keys arrived down and up with the page's key codes (keyboard type " +
         run.facts.keyboardType + ")" +
         (got.front().flags ? "; own flags:" + flagsSeen : "; flags: not in the stand-in's log") + left;
}

std::string backquotePosition(InputRun& run) {
  const std::string type = run.facts.keyboardType;
  int want = -1;
  // The key left of 1 gives 10 on ISO keyboards, where 10 and 50 swap, and
  // 50 on ANSI and JIS ones.
  if (type == "ANSI" || type == "JIS") want = 50;
  else if (type == "ISO") want = 10;
  else throw CaseSkip("the keyboard type is " + type + ": which code Backquote's key gives there is not established");
  run.start();
  run.rec.startRecording();
  run.a().key("Backquote", true);
  run.a().key("Backquote", false);
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, {keyEvent(want, true), keyEvent(want, false)}, got,
               "Backquote (the key left of 1) on an " + type + " keyboard");
  return "Backquote arrived as " + std::to_string(want) + ", the key left of 1 on an " + type + " keyboard";
}

std::string shiftA(InputRun& run) {
  run.start();
  const bool field = run.rec.focus(InputRegion::kTextField);
  run.rec.startRecording();
  run.a().key("ShiftLeft", true);
  run.a().key("KeyA", true);
  run.a().key("KeyA", false);
  run.a().key("ShiftLeft", false);
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, {keyEvent(56, true), keyEvent(0, true), keyEvent(0, false), keyEvent(56, false)}, got,
               "Shift with KeyA");
  std::string flags;
  expectKey(run, {got[1], got[2]}, 0, "KeyA", 0, kShift, flags);
  if (!field) return "ShiftLeft and KeyA arrived in order; text: no text field on the " + run.rec.backend();
  auto typed = run.rec.text(InputRegion::kTextField);
  check(typed && *typed == "A", "the text field holds \"" + typed.value_or("") + "\", not \"A\"");
  return "the text field holds \"A\"";
}

std::string commandClick(InputRun& run) {
  const auto [x, y] = run.startAtMiddle();
  run.a().key("MetaLeft", true);
  run.a().button("left", true);
  run.a().button("left", false);
  run.a().key("MetaLeft", false);
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, {keyEvent(55, true), mouse(1, run.px(x), run.py(y)), mouse(2, run.px(x), run.py(y)), keyEvent(55, false)},
               got, "Command-click");
  if (!got[1].flags) return "MetaLeft, the click and the release arrived in order; flags: not in the stand-in's log";
  check((*got[1].flags & kCommand) && (*got[2].flags & kCommand),
        "the click does not carry Command: flags " + hexFlags(*got[1].flags) + ", " + hexFlags(*got[2].flags));
  return "the click carries Command (" + hexFlags(*got[1].flags & kPromisedFlags) + ")";
}

std::string heldKey(InputRun& run) {
  run.start();
  const bool field = run.rec.focus(InputRegion::kTextField);
  run.rec.startRecording();
  run.a().key("KeyJ", true);
  run.a().sync();
  // Longer than any key-repeat delay System Settings offers.
  sleepMs(2500);
  run.a().key("KeyJ", false);
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, {keyEvent(38, true), keyEvent(38, false)}, got, "KeyJ held 2.5 s");
  check(!got[0].isRepeat.value_or(false), "the key-down is marked a repeat");
  std::string typed;
  if (field) {
    auto t = run.rec.text(InputRegion::kTextField);
    check(t && *t == "j", "the text field holds \"" + t.value_or("") + "\", not one \"j\"");
    typed = "; the text field holds one \"j\"";
  }
  return "one key-down and its key-up, no repeat" + typed;
}

std::string secureField(InputRun& run) {
  run.start();
  run.part(InputRegion::kSecureField, "secure text field");
  check(run.rec.focus(InputRegion::kSecureField), "the secure text field cannot be made to receive keys");
  run.rec.startRecording();
  run.a().key("KeyA", true);
  run.a().key("KeyA", false);
  run.a().sync();
  auto typed = run.rec.text(InputRegion::kSecureField);
  const auto got = run.arrived();
  check(typed && typed->empty(), "the secure text field received " + std::to_string(typed ? typed->size() : 0) +
                                     " characters");
  return "the secure text field received nothing; events the application saw: " + lines(got);
}

std::string capsLock(InputRun& run) {
  auto before = run.rec.held().capsLock;
  if (!before) throw CaseSkip("the " + run.rec.backend() + " has no Caps Lock state to read");
  run.start();
  run.rec.startRecording();
  run.a().key("CapsLock", true);
  run.a().key("CapsLock", false);
  run.a().sync();
  // The same state after nothing arrived would prove nothing.
  const auto got = run.arrived();
  int capsEvents = 0;
  for (const auto& o : got) capsEvents += o.kind == Kind::kKey && o.keyCode == 57;
  check(capsEvents == 2, "CapsLock down and up: expected 2 events of key code 57; arrived " + lines(got));
  auto after = run.rec.held().capsLock;
  check(after == before, std::string("Caps Lock was ") + (*before ? "on" : "off") + " and is " +
                             (after ? (*after ? "on" : "off") : "unknown") + " after CapsLock down and up");
  return std::string("Caps Lock ") + (*before ? "on" : "off") + " before and after";
}

// ---------------------------------------------------------------- the wheel

std::string wheel(InputRun& run) {
  run.start();
  const auto target = run.area();
  run.a().move(run.ax(target.midX()), run.ay(target.midY()));
  run.a().sync();
  run.rec.startRecording();
  const std::vector<std::pair<int, int>> steps = {{0, 3}, {0, -3}, {5, 0}, {-5, 0}, {0, 1}, {2, -2}};
  std::vector<InputObservation> want;
  for (auto [dx, dy] : steps) {
    run.a().wheel(dx, dy);
    want.push_back(scrollEvent(-dy, -dx));
  }
  run.a().sync();
  auto got = run.arrived();
  expectEvents(run, want, got, "the wheel steps");
  std::string details;
  if (got.front().continuous) {
    for (const auto& o : got) check(*o.continuous, "a pixel scroll arrived without the continuous flag");
    details = "; continuous; phase " + std::to_string(got.front().scrollPhase.value_or(-1));
  }
  const auto& natural = run.facts.naturalScrolling;
  return "vertical -dy, horizontal -dx in pixels (" + lines(got) + ")" + details + "; scrolling direction setting: " +
         (natural ? (*natural ? "natural" : "not natural") : "not known here");
}

// ---------------------------------------------------------------- release

enum class Ending { kStop, kEndOfInput, kReleaseAll };

std::string release(InputRun& run, Ending ending) {
  const auto [x, y] = run.startAtMiddle();
  run.a().key("ShiftLeft", true);
  run.a().key("KeyA", true);
  run.a().button("left", true);
  run.a().sync();
  std::string how;
  switch (ending) {
    case Ending::kStop: {
      const std::string reply = run.a().stop();
      check(reply == "STOPPED\tmacos", "STOP was answered \"" + shownReply(reply) + "\"");
      how = "STOP";
      break;
    }
    case Ending::kEndOfInput: {
      const int status = run.a().endInput();
      check(status == 0, "the agent exited with " + std::to_string(status) + " at the end of its input");
      how = "the end of input";
      break;
    }
    case Ending::kReleaseAll:
      run.a().send("RELEASE_ALL");
      run.a().sync();
      how = "RELEASE_ALL";
      break;
  }
  const HeldInput held = run.rec.held();
  std::string still;
  for (int k : held.keys) still += " key " + std::to_string(k);
  for (int b : held.buttons) still += " button " + std::to_string(b);
  check(!held.any(), "after " + how + " the system shows held:" + still);
  auto got = run.arrived();
  // The presses, then both keys' releases (in either order), then the
  // button's where the agent pressed it, carrying no modifier.
  std::vector<InputObservation> want = {keyEvent(56, true), keyEvent(0, true), mouse(1, run.px(x), run.py(y)),
                                        keyEvent(0, false), keyEvent(56, false), mouse(2, run.px(x), run.py(y))};
  if (got.size() == want.size() && same(want[3], got[4], 0) && same(want[4], got[3], 0)) std::swap(want[3], want[4]);
  expectEvents(run, want, got, "the presses and the releases of " + how);
  if (got.back().flags)
    check((*got.back().flags & kPromisedFlags) == 0,
          "the button's release carries modifier flags " + hexFlags(*got.back().flags & kPromisedFlags));
  return "after " + how + " nothing is held; the releases came keys first, then the button";
}

std::function<std::string(Session&)> input(std::function<std::string(InputRun&)> body) {
  return [body](Session& s) { return playInput(s, body); };
}

// The recorder decides which backend an input case plays on (the runner
// decides by the calendar fixture's): on the stand-in's recorder a case the
// stand-in cannot play is skipped with its reason whatever the fixture.
std::vector<Case> withRecorderBackend(std::vector<Case> cases) {
  for (auto& c : cases) {
    if (!c.play || c.notOnStandIns.empty()) continue;
    c.play = [play = c.play, reason = c.notOnStandIns](Session& s) -> std::string {
      if (recorder().backend() == "stand-ins") throw CaseSkip(reason);
      return play(s);
    };
  }
  return cases;
}

}  // namespace

std::vector<Case> inputCases() {
  const std::string noSessions = "the stand-in has no windows or drag sessions";
  return withRecorderBackend({
      {"input.start-trusted", "input",
       "trusted for Accessibility and allowed to post: READY, and a MOVE into the window arrives there", "", "", "",
       "", input(startTrusted)},
      {"input.start-not-trusted", "input",
       "not trusted for Accessibility: ERROR accessibility_required, exit 1, and no event arrives", "", "", "", "",
       input([](InputRun& r) { return startWithout(r, {false, true}, "without Accessibility"); })},
      {"input.start-posting-refused", "input",
       "trusted but not allowed to post (CGPreflightPostEventAccess false): no event arrives; the agent's answer is "
       "recorded",
       "", "", "", "",
       input([](InputRun& r) { return startWithout(r, {true, false}, "not allowed to post"); })},
      {"input.far-edge", "input",
       "MOVE 0 and 65535 put the pointer on the main display's first and last point of each axis (X, X + W - 1; "
       "Y, Y + H - 1), on the main display",
       "", "", "", "", input(farEdge)},
      {"input.beyond-edge", "input",
       "with a display arranged to the right, MOVE 65535 stays on the main display's last column", "",
       "the stand-in has one display", "", "", input(beyondEdge)},
      {"input.move-deltas", "input",
       "13 MOVEs 0.9 points apart arrive where the page maps them; their movements add up to the distance in whole "
       "points",
       "", "", "", "", input(moveDeltas)},
      {"input.drag-events", "input",
       "a press, 12 drags and a release arrive in order where mapped; the drags' movements add up to the distance", "",
       "", "", "", input(dragEvents)},
      {"input.drag-session", "input", "a drag inside the window starts a drag session that its drop target receives",
       "", noSessions, "", "", input(dragSession)},
      {"input.drag-title-bar", "input", "dragging the window's title bar by 60, 40 points moves the window by that", "",
       noSessions, "", "", input(dragTitleBar)},
      {"input.clicks", "input",
       "single, double and triple click: click counts 1; 1, 2; 1, 2, 3 on press and release, clicks apart by more "
       "than the double-click interval counting anew",
       "", "", "", "", input(clicks)},
      {"input.keys", "input",
       "every key of the page's table arrives down and up with its key code and the flags the page promises (Fn, "
       "numeric pad), on the keyboard type the Mac reports",
       "", "", "", "", input(keysTable)},
      {"input.key-backquote-position", "input",
       "Backquote types the key left of 1 on the keyboard type the Mac reports (ANSI and JIS 50, ISO 10)", "",
       "", "", "",
       input(backquotePosition)},
      {"input.shift-a", "input", "ShiftLeft with KeyA types \"A\" into a text field; KeyA carries Shift", "", "", "",
       "", input(shiftA)},
      {"input.command-click", "input", "a click while MetaLeft is held carries the Command flag", "", "", "", "",
       input(commandClick)},
      {"input.held-key", "input", "a key held 2.5 s gives one key-down and no repeat", "", "", "", "", input(heldKey)},
      {"input.secure-field", "input", "a secure text field receives nothing of the agent's keys", "",
       "the stand-in has no secure text input", "", "", input(secureField)},
      {"input.caps-lock-state", "input", "the system's Caps Lock state is the same before and after CapsLock down, up",
       "", "the stand-in has no Caps Lock state", "", "", input(capsLock)},
      {"input.caps-lock-light", "input", "the Caps Lock key's light does not change while the kit presses CapsLock", "",
       "needs a physical keyboard and a person's eyes", "",
       "watch the Caps Lock key's light on the Mac's keyboard during input.caps-lock-state: it must not change", {}},
      {"input.wheel", "input",
       "small WHEEL values arrive as pixels, vertical -dy and horizontal -dx, whatever the scrolling direction setting "
       "(recorded)",
       "", "", "", "", input(wheel)},
      {"input.release-stop", "input", "after STOP the system shows no key or button held", "", "", "", "",
       input([](InputRun& r) { return release(r, Ending::kStop); })},
      {"input.release-end-of-input", "input", "after the end of input the system shows no key or button held", "", "",
       "", "", input([](InputRun& r) { return release(r, Ending::kEndOfInput); })},
      {"input.release-all", "input", "after RELEASE_ALL the system shows no key or button held", "", "", "", "",
       input([](InputRun& r) { return release(r, Ending::kReleaseAll); })},
  });
}

}  // namespace orbelix::verify

#include "synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "event_system_fake.h"
#include "key_table.h"

namespace orbelix::input {
namespace {

using Events = std::vector<std::string>;
using MB = MouseButton;
using PS = PressState;

struct Session {
  FakeEventSystem events;
  PointerState pointer;
  HeldInput held;
  std::chrono::nanoseconds now{std::chrono::seconds(1000)};

  explicit Session(DisplayBounds display = {0, 0, 800, 600}) {
    pointer = PointerState::onDisplay(display);
  }
  // Runs commands that must all succeed.
  void run(const std::vector<InputCommand>& commands) {
    for (const auto& c : commands) ASSERT_EQ(executeCommand(events, pointer, held, c, now), "");
  }
};

TEST(Synthesis, MoveMapsOntoTheDisplayMultiplyingFirst) {
  Session s;
  s.run({Move{0, 0}, Move{65535, 65535}, Move{100, 100}, Move{65534, 65534}});
  EXPECT_EQ(s.events.posted,
            (Events{"mouse 5 0 0 0", "mouse 5 799 599 0",
                    "mouse 5 1.2207217517357138 0.9155413138017853 0",
                    "mouse 5 799.9877927824826 599.990844586862 0"}));

  // Dividing first would give 0.08789196612497138 and 0.5438315403982605,
  // and -54.99931334401465 and 21.966697184710462 on the offset display.
  Session full({0, 0, 1920, 1080});
  full.run({Move{3, 33}});
  Session offset({-100, 20.5, 1920, 1080});
  offset.run({Move{1536, 89}, Move{65535, 0}});
  EXPECT_EQ(full.events.posted, (Events{"mouse 5 0.0878919661249714 0.5438315403982604 0"}));
  EXPECT_EQ(offset.events.posted, (Events{"mouse 5 -54.999313344014645 21.96669718471046 0",
                                          "mouse 5 1819 20.5 0"}));
}

// 65535 is the last point column (row), inside the display: its end,
// origin + extent, is the first column of a display beyond it.
TEST(Synthesis, TheFarEdgeLiesInsideTheDisplayWhateverItsGeometry) {
  struct Case {
    double origin, extent, farEdge;
  };
  const std::vector<Case> cases = {
      {0, 800, 799},
      {-1440, 2560, 1119},       // left of the main display: a negative origin
      {25.5, 1440, 1464.5},      // a fractional origin
      {0, 1440.5, 1439.5},       // a fractional extent
      {10, 1.5, 10.5},
      {10, 1, 10},               // a point wide, or less: the origin itself
      {10, 0.25, 10},
      {1e16, 1440, 1.0000000000001438e16},  // doubles two apart: one point in is the end itself
      {1e300, 1, 1e300},         // the extent is below the spacing of doubles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.origin) + " + " + std::to_string(c.extent));
    Session s({c.origin, c.origin, c.extent, c.extent});
    s.run({Move{65535, 65535}});
    EXPECT_EQ(s.pointer.pointerX, c.farEdge);
    EXPECT_EQ(s.pointer.pointerY, c.farEdge);
    EXPECT_GE(s.pointer.pointerX, c.origin);
    // Where the end rounds to the origin no double lies inside; the origin is nearest.
    const double end = c.origin + c.extent;
    if (end > c.origin) {
      EXPECT_LT(s.pointer.pointerX, end);
    }
  }
}

// Every MOVE on a display that maps onto finite points is finite, the
// centre too; every other display is refused (the agent then answers
// display_unavailable). 3e303 × 32768 alone is beyond the doubles' range.
TEST(Synthesis, OnlyDisplaysThatMapOntoFinitePointsAreUsable) {
  const double max = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    DisplayBounds display;
    bool usable;
  };
  const std::vector<Case> cases = {
      {{0, 0, 800, 600}, true},
      {{0, 0, 2.7e303, 900}, true},            // W × 65535 = 1.77e308
      {{-1.79e308, 1.79e308, 1e303, 1e303}, true},  // near both ends of the range
      {{-max, 0, max / 65536, 1}, true},
      {{0, 0, 3e303, 900}, false},             // 3e303 × 65535 is infinite
      {{0, 0, 900, 2.8e303}, false},
      {{1.79768e308, 0, 2.7e303, 1}, false},  // X + W is infinite
      {{0, 0, max, 900}, false},
      {{0, 0, inf, 900}, false},
      {{inf, 0, 800, 600}, false},
      {{0, -inf, 800, 600}, false},
      {{nan, 0, 800, 600}, false},
      {{0, 0, nan, 600}, false},
      {{0, 0, 0, 600}, false},
      {{0, 0, 800, -1}, false},
  };
  for (const Case& c : cases) {
    const DisplayBounds& d = c.display;
    char name[128];
    std::snprintf(name, sizeof name, "%g %g %g %g", d.x, d.y, d.width, d.height);
    SCOPED_TRACE(name);
    ASSERT_EQ(mapsOntoFinitePoints(d), c.usable);
    if (!c.usable) continue;
    Session s(d);
    EXPECT_TRUE(std::isfinite(s.pointer.pointerX) && std::isfinite(s.pointer.pointerY));
    for (std::uint32_t v = 0; v <= 65535; ++v) {
      executeCommand(s.events, s.pointer, s.held, Move{std::uint16_t(v), std::uint16_t(65535 - v)}, s.now);
      ASSERT_TRUE(std::isfinite(s.pointer.pointerX) && std::isfinite(s.pointer.pointerY)) << v;
    }
  }
}

// A move or drag carries the change from the position the agent posted
// before (at first the display's centre) to the one it posts, both as
// mapped, between the whole points nearest them, halves upwards; presses
// and releases carry none.
TEST(Synthesis, MovesAndDragsCarryTheMovementFromThePositionPostedBefore) {
  const Button ld{MB::Left, PS::Down}, lu{MB::Left, PS::Up}, rd{MB::Right, PS::Down}, ru{MB::Right, PS::Up};
  const Button md{MB::Middle, PS::Down};
  // A drag in steps of 41 on a 1440 x 900 display: 0.9 and 0.56 points each.
  std::vector<InputCommand> smallSteps = {Move{0, 0}, ld};
  for (std::uint16_t k = 1; k <= 12; ++k) smallSteps.push_back(Move{std::uint16_t(41 * k), std::uint16_t(41 * k)});
  smallSteps.push_back(lu);
  struct Case {
    std::string name;
    DisplayBounds display;
    std::vector<InputCommand> commands;
    Events posted;
  };
  const std::vector<Case> cases = {
      {"from the centre, then from each position; the far edge as mapped; the same place: 0 0",
       {0, 0, 800, 600},
       {Move{0, 0}, Move{65535, 65535}, Move{65535, 65535}, Move{100, 100}},
       {"mouse 5 0 0 0 delta -400 -300", "mouse 5 799 599 0 delta 799 599", "mouse 5 799 599 0 delta 0 0",
        "mouse 5 1.2207217517357138 0.9155413138017853 0 delta -798 -598"}},
      {"drags of each button; presses and releases carry none and leave the position",
       {0, 0, 800, 600},
       {ld, Move{0, 0}, Move{0, 65535}, lu, rd, Move{32768, 65535}, ru, md, Move{32768, 65535}},
       {"mouse 1 400 300 0 click 1 delta 0 0", "mouse 6 0 0 0 click 1 delta -400 -300", "mouse 6 0 599 0 click 1 delta 0 599",
        "mouse 2 0 599 0 click 1 delta 0 0", "mouse 3 0 599 1 click 1 delta 0 0",
        "mouse 7 400.0061036087587 599 1 click 1 delta 400 0", "mouse 4 400.0061036087587 599 1 click 1 delta 0 0",
        "mouse 25 400.0061036087587 599 2 click 1 delta 0 0", "mouse 27 400.0061036087587 599 2 click 1 delta 0 0"}},
      // Each step's own change, cut to whole points, would be 0 (truncated)
      // or 1 (rounded) every time: a drag that carries 0 or 12 points.
      {"many small moves carry whole points that add up to the whole-point distance travelled, 11 and 7",
       {0, 0, 1440, 900},
       smallSteps,
       {"mouse 5 0 0 0 delta -720 -450", "mouse 1 0 0 0 click 1 delta 0 0",
        "mouse 6 0.9008926527809568 0.563057907988098 0 click 1 delta 1 1",
        "mouse 6 1.8017853055619135 1.126115815976196 0 click 1 delta 1 0",
        "mouse 6 2.7026779583428704 1.6891737239642939 0 click 1 delta 1 1",
        "mouse 6 3.603570611123827 2.252231631952392 0 click 1 delta 1 0",
        "mouse 6 4.504463263904784 2.81528953994049 0 click 1 delta 1 1",
        "mouse 6 5.405355916685741 3.3783474479285878 0 click 1 delta 0 0",
        "mouse 6 6.306248569466697 3.941405355916686 0 click 1 delta 1 1",
        "mouse 6 7.207141222247654 4.504463263904784 0 click 1 delta 1 1",
        "mouse 6 8.10803387502861 5.067521171892881 0 click 1 delta 1 0",
        "mouse 6 9.008926527809567 5.63057907988098 0 click 1 delta 1 1",
        "mouse 6 9.909819180590524 6.193636987869078 0 click 1 delta 1 0",
        "mouse 6 10.810711833371482 6.7566948958571755 0 click 1 delta 1 1",
        "mouse 2 10.810711833371482 6.7566948958571755 0 click 1 delta 0 0"}},
      // Halves go upwards on both sides of 0: from -720.5 to 718.5 is the
      // 1439 points travelled (away from 0 it would be -721 to 719, 1440).
      {"left of and above the main display, across 0",
       {-720.5, -450.5, 1440, 900},
       {Move{0, 0}, Move{65535, 65535}, Move{32768, 32768}},
       {"mouse 5 -720.5 -450.5 0 delta -720 -450", "mouse 5 718.5 448.5 0 delta 1439 899",
        "mouse 5 -0.48901350423432177 -0.49313344014649374 0 delta -719 -449"}},
      {"just below a half is nearer the whole point below: 0.49999999999999994 is 0",
       {0.49999999999999994, 0, 800, 600},
       {Move{0, 0}},
       {"mouse 5 0.49999999999999994 0 0 delta -401 -300"}},  // from 400.5, the centre
      {"beyond 2^53 points a position counts as 2^53 = 9007199254740992",
       {9007199254740000, 0, 2000, 600},
       {Move{0, 0}, Move{65535, 0}},
       {"mouse 5 9007199254740000 0 0 delta -992 -300", "mouse 5 9007199254741998 0 0 delta 992 0"}},
      {"RELEASE_ALL ends the drag: the next MOVE is a move, from where the release was",
       {0, 0, 800, 600},
       {md, Move{65535, 0}, ReleaseAll{}, Move{0, 0}},
       {"mouse 25 400 300 2 click 1 delta 0 0", "mouse 27 799 0 2 click 1 delta 399 -300",
        "mouse 26 799 0 2 click 1 delta 0 0", "mouse 5 0 0 0 delta -799 0"}},
      {"in global coordinates, on a display left of the origin",
       {-1440, 25.5, 2560, 1440},
       {Move{0, 0}, Move{65535, 65535}},
       {"mouse 5 -1440 25.5 0 delta -1280 -720", "mouse 5 1119 1464.5 0 delta 2559 1439"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.display);
    s.events.recordMovement = true;
    s.run(c.commands);
    EXPECT_EQ(s.events.posted, c.posted);
  }
}

// As a mouse makes them: a press, its drags and its release carry one event
// number and the press's click state (a double-click-and-drag carries 2);
// the next press has a number of its own, and plain moves carry neither. On
// a display as wide as the coordinates, MOVE x is at x.
TEST(Synthesis, APressItsDragsAndItsReleaseShareItsNumberAndClickState) {
  const Button ld{MB::Left, PS::Down}, lu{MB::Left, PS::Up}, rd{MB::Right, PS::Down}, ru{MB::Right, PS::Up};
  Session s({0, 0, 65535, 65535});
  s.events.recordNumbers = true;
  s.run({Move{0, 0}, ld, Move{10, 0}, lu, Move{0, 0}, ld, Move{1, 0}, lu, rd, ld, Move{2, 0}, ru, Move{3, 0}, lu, ru,
         Button{MB::Middle, PS::Down}, ReleaseAll{}});
  EXPECT_EQ(s.events.posted, (Events{
                                 "mouse 5 0 0 0",
                                 "mouse 1 0 0 0 click 1 number 1",
                                 "mouse 6 10 0 0 click 1 number 1",
                                 "mouse 2 10 0 0 click 1 number 1",
                                 "mouse 5 0 0 0",
                                 // back where the click was: a double-click, and its drag
                                 "mouse 1 0 0 0 click 2 number 2",
                                 "mouse 6 1 0 0 click 2 number 2",
                                 "mouse 2 1 0 0 click 2 number 2",
                                 // two buttons down: the drag is the latest press's
                                 "mouse 3 1 0 1 click 1 number 3",
                                 "mouse 1 1 0 0 click 1 number 4",
                                 "mouse 6 2 0 0 click 1 number 4",
                                 "mouse 4 2 0 1 click 1 number 3",
                                 "mouse 5 3 0 0",
                                 "mouse 2 3 0 0 click 1 number 4",
                                 // a release of a button not pressed: of no earlier press
                                 "mouse 4 3 0 1 click 1 number 5",
                                 "mouse 25 3 0 2 click 1 number 6",
                                 "mouse 26 3 0 2 click 1 number 6",
                             }));
}

TEST(Synthesis, ButtonsPressAndDragWithTheirOwnTypes) {
  Session s;
  s.run({Button{MB::Left, PS::Down}, Move{100, 100}, Button{MB::Left, PS::Up},
         Button{MB::Right, PS::Down}, Move{0, 0}, Button{MB::Right, PS::Up},
         Button{MB::Middle, PS::Down}, Move{65535, 65535}, Button{MB::Middle, PS::Up}});
  EXPECT_EQ(s.events.posted, (Events{
                                 "mouse 1 400 300 0 click 1",  // before any MOVE: the centre
                                 "mouse 6 1.2207217517357138 0.9155413138017853 0 click 1",
                                 "mouse 2 1.2207217517357138 0.9155413138017853 0 click 1",
                                 "mouse 3 1.2207217517357138 0.9155413138017853 1 click 1",
                                 "mouse 7 0 0 1 click 1",
                                 "mouse 4 0 0 1 click 1",
                                 "mouse 25 0 0 2 click 1",
                                 "mouse 27 799 599 2 click 1",
                                 "mouse 26 799 599 2 click 1",
                             }));
  EXPECT_TRUE(s.held.heldButtons.empty());
  EXPECT_FALSE(s.pointer.dragging);
}

TEST(Synthesis, ReleaseOfAnotherButtonEndsTheDrag) {
  Session s;
  s.run({Button{MB::Right, PS::Down}, Button{MB::Left, PS::Up}, Move{0, 0}});
  EXPECT_EQ(s.events.posted, (Events{"mouse 3 400 300 1 click 1", "mouse 2 400 300 0 click 1", "mouse 5 0 0 0"}));
  EXPECT_EQ(s.held.heldButtons, (std::set<std::string>{"right"}));
  EXPECT_FALSE(s.pointer.dragging);
}

TEST(Synthesis, RepeatedPressesArePostedAndHeldOnce) {
  Session s;
  s.run({Button{MB::Left, PS::Down}, Button{MB::Left, PS::Down}, Key{"KeyA", PS::Down},
         Key{"KeyA", PS::Down}});
  EXPECT_EQ(s.events.posted.size(), 4u);
  EXPECT_EQ(s.held.heldButtons, (std::set<std::string>{"left"}));
  EXPECT_EQ(s.held.heldKeys, (std::set<std::string>{"KeyA"}));
}

TEST(Synthesis, WheelValuesAreNegatedVerticalFirst) {
  Session s;
  s.run({Wheel{10, -120}, Wheel{-1200, 1200}, Wheel{0, 0}});
  EXPECT_EQ(s.events.posted, (Events{"scroll 120 -10", "scroll -1200 1200", "scroll 0 0"}));
  EXPECT_FALSE(s.pointer.dragging);
  EXPECT_EQ(s.pointer.pointerX, 400);
}

TEST(Synthesis, KeySequencesAndReleaseAll) {
  Session s;
  s.run({Key{"ShiftLeft", PS::Down}, Key{"KeyA", PS::Down}, Key{"KeyA", PS::Up}, ReleaseAll{},
         Key{"KeyZ", PS::Up}, ReleaseAll{}});
  EXPECT_EQ(s.events.posted, (Events{"key 56 down flags 0x20000", "key 0 down flags 0x20000",
                                     "key 0 up flags 0x20000", "key 56 up", "key 6 up"}));
  EXPECT_TRUE(s.held.heldKeys.empty());
}

// The key left of 1 posts the code that key gives on the keyboard the system
// reported, press, release and the release of RELEASE_ALL alike; its
// neighbour left of Z is not in the table, and no other key moves.
TEST(Synthesis, BackquoteIsTheKeyLeftOfOneOnEveryKeyboardType) {
  struct Case {
    KeyboardType keyboard;
    std::string code;
  };
  for (const Case& c : {Case{KeyboardType::Ansi, "50"}, Case{KeyboardType::Iso, "10"}, Case{KeyboardType::Jis, "50"}}) {
    SCOPED_TRACE(c.code);
    Session s;
    s.held.keyboard = c.keyboard;
    s.run({Key{"Backquote", PS::Down}, Key{"Backquote", PS::Up}, Key{"Backquote", PS::Down}, Key{"KeyZ", PS::Down},
           ReleaseAll{}});
    EXPECT_EQ(std::vector<std::string>(s.events.posted.begin(), s.events.posted.begin() + 4),
              (Events{"key " + c.code + " down", "key " + c.code + " up", "key " + c.code + " down", "key 6 down"}));
    EXPECT_EQ(std::set<std::string>(s.events.posted.begin() + 4, s.events.posted.end()),
              (std::set<std::string>{"key " + c.code + " up", "key 6 up"}));
  }
  for (const KeyEntry& e : keyTable()) {
    if (e.code == "Backquote") continue;
    for (KeyboardType keyboard : {KeyboardType::Iso, KeyboardType::Jis}) {
      EXPECT_EQ(virtualKeyFor(e.code, keyboard), e.virtualKey) << e.code;
    }
  }
}

TEST(Synthesis, EveryEventCarriesTheFlagsOfTheModifiersHeld) {
  struct Case {
    std::string name;
    std::vector<InputCommand> commands;
    Events posted;
  };
  const std::vector<Case> cases = {
      {"a modifier's press carries its flag, its release does not",
       {Key{"ShiftLeft", PS::Down}, Key{"KeyA", PS::Down}, Key{"KeyA", PS::Up}, Key{"ShiftLeft", PS::Up},
        Key{"KeyA", PS::Down}},
       {"key 56 down flags 0x20000", "key 0 down flags 0x20000", "key 0 up flags 0x20000", "key 56 up",
        "key 0 down"}},
      {"Command-click, drag and scroll",
       {Key{"MetaLeft", PS::Down}, Button{MB::Left, PS::Down}, Move{0, 0}, Button{MB::Left, PS::Up},
        Move{65535, 0}, Wheel{0, 10}},
       {"key 55 down flags 0x100000", "mouse 1 400 300 0 click 1 flags 0x100000", "mouse 6 0 0 0 click 1 flags 0x100000",
        "mouse 2 0 0 0 click 1 flags 0x100000", "mouse 5 799 0 0 flags 0x100000", "scroll -10 0 flags 0x100000"}},
      {"both Shift keys: the flag stays until the second is released",
       {Key{"ShiftLeft", PS::Down}, Key{"ShiftRight", PS::Down}, Key{"ShiftLeft", PS::Up},
        Button{MB::Right, PS::Down}, Key{"ShiftRight", PS::Up}, Button{MB::Right, PS::Up}},
       {"key 56 down flags 0x20000", "key 60 down flags 0x20000", "key 56 up flags 0x20000",
        "mouse 3 400 300 1 click 1 flags 0x20000", "key 60 up", "mouse 4 400 300 1 click 1"}},
      {"every modifier, right-hand ones included",
       {Key{"MetaLeft", PS::Down}, Key{"AltRight", PS::Down}, Key{"ControlRight", PS::Down},
        Key{"CapsLock", PS::Down}, Key{"ShiftRight", PS::Down}, Key{"AltLeft", PS::Down},
        Key{"ControlLeft", PS::Down}, Key{"KeyZ", PS::Down}},
       {"key 55 down flags 0x100000", "key 61 down flags 0x180000", "key 62 down flags 0x1c0000",
        "key 57 down flags 0x1d0000", "key 60 down flags 0x1f0000", "key 58 down flags 0x1f0000",
        "key 59 down flags 0x1f0000", "key 6 down flags 0x1f0000"}},
      {"Caps Lock counts while held, it does not toggle",
       {Key{"CapsLock", PS::Down}, Key{"KeyA", PS::Down}, Key{"KeyA", PS::Up}, Key{"CapsLock", PS::Up},
        Key{"KeyA", PS::Down}, Key{"CapsLock", PS::Down}, Key{"CapsLock", PS::Up}, Key{"KeyA", PS::Up}},
       {"key 57 down flags 0x10000", "key 0 down flags 0x10000", "key 0 up flags 0x10000", "key 57 up",
        "key 0 down", "key 57 down flags 0x10000", "key 57 up", "key 0 up"}},
      {"a modifier released without a press, other keys held: no flags",
       {Key{"ShiftLeft", PS::Up}, Key{"KeyA", PS::Down}, Key{"Tab", PS::Down}, Button{MB::Left, PS::Down}},
       {"key 56 up", "key 0 down", "key 48 down", "mouse 1 400 300 0 click 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.run(c.commands);
    EXPECT_EQ(s.events.posted, c.posted);
  }
}

TEST(Synthesis, ReleaseAllClearsTheFlagsKeyByKey) {
  Session s;
  s.run({Key{"ShiftLeft", PS::Down}, Key{"MetaLeft", PS::Down}, Key{"KeyA", PS::Down},
         Button{MB::Left, PS::Down}});
  s.events.posted.clear();
  releaseAll(s.events, s.pointer, s.held);
  // In whatever order the keys go: each release carries the flags of the
  // modifiers still held after it, the last one and the button none.
  const std::map<std::string, EventFlags> flagOf = {{"key 56 up", kFlagShift}, {"key 55 up", kFlagCommand},
                                                   {"key 0 up", 0}};
  ASSERT_EQ(s.events.posted.size(), 4u);
  EventFlags stillHeld = kFlagShift | kFlagCommand;
  std::set<std::string> released;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& line = s.events.posted[i];
    const std::string key = line.substr(0, line.find(" flags"));
    ASSERT_TRUE(flagOf.count(key)) << line;
    released.insert(key);
    stillHeld &= ~flagOf.at(key);
    char suffix[32] = "";
    if (stillHeld != 0) std::snprintf(suffix, sizeof suffix, " flags 0x%llx", static_cast<unsigned long long>(stillHeld));
    EXPECT_EQ(line, key + suffix);
  }
  EXPECT_EQ(released.size(), 3u);
  EXPECT_EQ(s.events.posted[3], "mouse 2 400 300 0 click 1");
  s.run({Key{"KeyB", PS::Down}});
  EXPECT_EQ(s.events.posted.back(), "key 11 down");
}

TEST(Synthesis, PressesOfOneButtonInTimeAndNearCountAsOneMultipleClick) {
  // On a display of 65535 points a MOVE's numbers are the position itself.
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  struct Step {
    nanoseconds after;  // since the step before
    InputCommand command;
  };
  const Button ld{MB::Left, PS::Down}, lu{MB::Left, PS::Up}, rd{MB::Right, PS::Down}, ru{MB::Right, PS::Up};
  const Button md{MB::Middle, PS::Down}, mu{MB::Middle, PS::Up};
  const nanoseconds t0{0}, t100 = milliseconds(100);
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Events posted;
    nanoseconds interval = milliseconds(500);
  };
  const std::vector<Case> cases = {
      {"same button in time and in place: 2, 3, 4",
       {{t0, ld}, {t0, lu}, {t100, ld}, {t0, lu}, {t100, ld}, {t0, lu}, {t100, md}, {t0, mu}, {t100, md}, {t0, mu},
        {t100, md}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 1 100 100 0 click 2",
        "mouse 2 100 100 0 click 2", "mouse 1 100 100 0 click 3", "mouse 2 100 100 0 click 3",
        "mouse 25 100 100 2 click 1", "mouse 26 100 100 2 click 1", "mouse 25 100 100 2 click 2",
        "mouse 26 100 100 2 click 2", "mouse 25 100 100 2 click 3"}},
      {"another button in between starts again at 1",
       {{t0, ld}, {t0, lu}, {t100, rd}, {t0, ru}, {t100, ld}, {t0, lu}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 3 100 100 1 click 1",
        "mouse 4 100 100 1 click 1", "mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1"}},
      {"the interval counts from press to press, its end included",
       {{t0, ld}, {milliseconds(400), lu}, {t100, ld}, {t0, lu}, {milliseconds(500) + nanoseconds(1), ld}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 1 100 100 0 click 2",
        "mouse 2 100 100 0 click 2", "mouse 1 100 100 0 click 1"}},
      {"the system's interval",
       {{t0, ld}, {t0, lu}, {milliseconds(200), ld}, {t0, lu}, {milliseconds(201), ld}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 1 100 100 0 click 2",
        "mouse 2 100 100 0 click 2", "mouse 1 100 100 0 click 1"},
       milliseconds(200)},
      {"4 points away still counts, farther does not",
       {{t0, ld}, {t0, lu}, {t0, Move{104, 100}}, {t0, ld}, {t0, lu}, {t0, Move{107, 103}}, {t0, ld}, {t0, lu}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 5 104 100 0",
        "mouse 1 104 100 0 click 2", "mouse 2 104 100 0 click 2", "mouse 5 107 103 0",
        "mouse 1 107 103 0 click 1", "mouse 2 107 103 0 click 1"}},
      {"a press without a release in between counts 1",
       {{t0, ld}, {t0, ld}, {t0, ru}, {t0, lu}, {t0, ld}},
       {"mouse 1 100 100 0 click 1", "mouse 1 100 100 0 click 1", "mouse 4 100 100 1 click 1",
        "mouse 2 100 100 0 click 1", "mouse 1 100 100 0 click 2"}},
      {"a release carries its own press's count, RELEASE_ALL's too",
       {{t0, ld}, {t0, lu}, {t0, ld}, {t0, rd}, {t0, lu}, {t0, ld}, {t0, ReleaseAll{}}},
       {"mouse 1 100 100 0 click 1", "mouse 2 100 100 0 click 1", "mouse 1 100 100 0 click 2",
        "mouse 3 100 100 1 click 1", "mouse 2 100 100 0 click 2", "mouse 1 100 100 0 click 1",
        "mouse 2 100 100 0 click 1", "mouse 4 100 100 1 click 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({0, 0, 65535, 65535});
    s.pointer.clicks.interval = c.interval;
    s.run({Move{100, 100}});
    s.events.posted.clear();
    for (const Step& step : c.steps) {
      s.now += step.after;
      s.run({step.command});
    }
    EXPECT_EQ(s.events.posted, c.posted);
  }
}

TEST(Synthesis, ReleaseAllLetsGoOfKeysBeforeButtons) {
  Session s;
  s.run({Button{MB::Middle, PS::Down}, Key{"ArrowUp", PS::Down}, Move{0, 65535},
         Button{MB::Right, PS::Down}, Key{"F12", PS::Down}});
  s.events.posted.clear();
  releaseAll(s.events, s.pointer, s.held);
  // The sets' walking order is not defined: compare keys and buttons as groups.
  ASSERT_EQ(s.events.posted.size(), 4u);
  EXPECT_EQ(std::set<std::string>(s.events.posted.begin(), s.events.posted.begin() + 2),
            (std::set<std::string>{"key 126 up", "key 111 up"}));
  EXPECT_EQ(std::set<std::string>(s.events.posted.begin() + 2, s.events.posted.end()),
            (std::set<std::string>{"mouse 26 0 599 2 click 1", "mouse 4 0 599 1 click 1"}));
  EXPECT_TRUE(s.held.heldKeys.empty());
  EXPECT_TRUE(s.held.heldButtons.empty());
  EXPECT_FALSE(s.pointer.dragging);

  s.events.posted.clear();
  releaseAll(s.events, s.pointer, s.held);
  EXPECT_TRUE(s.events.posted.empty());
}

TEST(Synthesis, ReleaseAllTreatsAnUnknownButtonWordAsLeft) {
  Session s;
  s.held.heldButtons = {"left", "other"};
  releaseAll(s.events, s.pointer, s.held);
  EXPECT_EQ(s.events.posted, (Events{"mouse 2 400 300 0 click 1", "mouse 2 400 300 0 click 1"}));
}

TEST(Synthesis, ReleaseAllPassesOverFailuresAndUnknownKeys) {
  Session s;
  s.held.heldKeys = {"F13", "KeyA", "KeyB"};
  s.held.heldButtons = {"left", "right"};
  s.pointer.dragging = true;
  s.events.creationsLeft = 2;
  releaseAll(s.events, s.pointer, s.held);
  EXPECT_EQ(s.events.posted, (Events{"key 0 up", "key 11 up"}));
  EXPECT_EQ(s.events.failed, 2);
  EXPECT_TRUE(s.held.heldKeys.empty());
  EXPECT_TRUE(s.held.heldButtons.empty());
  EXPECT_FALSE(s.pointer.dragging);
}

TEST(Synthesis, UnsupportedKeyIsHeldButNotPosted) {
  Session s;
  EXPECT_EQ(executeCommand(s.events, s.pointer, s.held, Key{"F13", PS::Down}, s.now), "unsupported_key");
  EXPECT_EQ(executeCommand(s.events, s.pointer, s.held, Key{"keya", PS::Up}, s.now), "unsupported_key");
  EXPECT_TRUE(s.events.posted.empty());
  EXPECT_EQ(s.held.heldKeys, (std::set<std::string>{"F13"}));
}

TEST(Synthesis, FailedCreationKeepsTheStateUpdate) {
  Session s;
  s.events.creationsLeft = 0;
  const std::vector<InputCommand> commands = {Move{0, 0}, Button{MB::Right, PS::Down},
                                              Wheel{1, 1}, Key{"KeyA", PS::Down}};
  for (const auto& c : commands) {
    EXPECT_EQ(executeCommand(s.events, s.pointer, s.held, c, s.now), "event_creation_failed");
  }
  EXPECT_EQ(s.pointer.pointerX, 0);
  EXPECT_TRUE(s.pointer.dragging);
  EXPECT_EQ(s.held.heldButtons, (std::set<std::string>{"right"}));
  EXPECT_EQ(s.held.heldKeys, (std::set<std::string>{"KeyA"}));
  EXPECT_TRUE(s.events.posted.empty());
}

TEST(KeyTable, HoldsEightyOneDistinctWellFormedKeys) {
  auto table = keyTable();
  ASSERT_EQ(table.size(), 81u);
  std::set<std::string_view> codes;
  std::set<std::uint16_t> virtualKeys;
  for (const KeyEntry& e : table) {
    codes.insert(e.code);
    virtualKeys.insert(e.virtualKey);
    EXPECT_TRUE(parseCommand("KEY\tc\t" + std::string(e.code) + "\tdown", "c").code.empty()) << e.code;
    EXPECT_EQ(virtualKeyFor(e.code, KeyboardType::Ansi), e.virtualKey);
  }
  EXPECT_EQ(codes.size(), 81u);
  EXPECT_EQ(virtualKeys.size(), 81u);
  for (std::string_view absent : {"MetaRight", "Insert", "NumpadEnter", "F13", "keya", "KEYA"}) {
    EXPECT_FALSE(virtualKeyFor(absent, KeyboardType::Iso)) << absent;
  }
}

}  // namespace
}  // namespace orbelix::input

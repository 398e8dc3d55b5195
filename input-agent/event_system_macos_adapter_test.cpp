// The CoreGraphics adapter compiled for this host against our declarations
// of the Apple calls, linked with recording definitions of them: what each
// EventSystem call hands to the system, and that every object the system
// makes is released.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include "event_system.h"

// The opaque types, given a body here so the recording calls can make them.
struct __CFAllocator {};
struct __CFString {
  std::string text;
};
struct __CFNumber {
  double value = 0;
};
struct __CFBoolean {};
struct __CFDictionary {
  const void* key = nullptr;
  const void* value = nullptr;
};
struct __CGEvent {
  std::string what;
};

namespace {

// What the system was asked, in order, and what it is to answer.
struct System {
  std::vector<std::string> calls;
  std::deque<__CGEvent> events;  // stable addresses
  std::deque<__CFDictionary> dictionaries;
  std::deque<__CFString> strings;
  std::deque<__CFNumber> numbers;
  // What the preferences hold for the double-click setting: nothing, a
  // number, or (not a number) a string; and whether the number reads.
  enum class Setting { None, Number, String } setting = Setting::None;
  double settingSeconds = 0;
  bool numberReads = true;
  bool createEvents = true;
  bool createDictionary = true;
  bool trusted = true;
  bool postPreflight = true;  // what the system answers, asked and on request
  bool postRequest = false;
  UInt8 keyboardTypeId = 40;
  PhysicalKeyboardLayoutType layoutType = kKeyboardANSI;
  const __CFDictionary* trustOptions = nullptr;
  CGRect displayBounds{{-1440, 25.5}, {2560, 1440}};

  CGEventRef event(std::string what) {
    calls.push_back("create " + what);
    if (!createEvents) return nullptr;
    events.push_back({std::move(what)});
    return &events.back();
  }
};
System* sys = nullptr;

const __CFAllocator defaultAllocator;
const __CFString promptKey;
const __CFBoolean trueValue;
const __CFString anyApplication{"any application"};
const __CFString currentUser{"current user"};
const __CFString anyHost{"any host"};
constexpr CFTypeID kNumberType = 22;
constexpr CFTypeID kStringType = 7;

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = &defaultAllocator;
const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFStringRef kAXTrustedCheckOptionPrompt = &promptKey;
const CFStringRef kCFPreferencesAnyApplication = &anyApplication;
const CFStringRef kCFPreferencesCurrentUser = &currentUser;
const CFStringRef kCFPreferencesAnyHost = &anyHost;

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding) {
  sys->calls.push_back(std::string("CFStringCreateWithCString") + (allocator == kCFAllocatorDefault ? " default" : " other") +
                       " " + text + (encoding == kCFStringEncodingUTF8 ? " utf8" : " other"));
  sys->strings.push_back({text});
  return &sys->strings.back();
}

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef application, CFStringRef user,
                                         CFStringRef host) {
  sys->calls.push_back("CFPreferencesCopyValue " + key->text + ", " + application->text + ", " + user->text + ", " +
                       host->text);
  switch (sys->setting) {
    case System::Setting::None:
      return nullptr;
    case System::Setting::Number:
      sys->numbers.push_back({sys->settingSeconds});
      return &sys->numbers.back();
    case System::Setting::String:
      sys->strings.push_back({"0.3"});
      return &sys->strings.back();
  }
  return nullptr;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  for (const __CFNumber& n : sys->numbers) {
    if (cf == &n) return kNumberType;
  }
  return kStringType;
}

CFTypeID CFNumberGetTypeID(void) { return kNumberType; }

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
  sys->calls.push_back("CFNumberGetValue type " + std::to_string(type));
  *static_cast<double*>(value) = number->value;
  return sys->numberReads ? 1 : 0;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  sys->calls.push_back(std::string("CFDictionaryCreate") + (allocator == kCFAllocatorDefault ? " default" : " other") +
                       " count " + std::to_string(numValues) +
                       (keyCallBacks == nullptr && valueCallBacks == nullptr ? " no callbacks" : " callbacks"));
  if (!sys->createDictionary) return nullptr;
  sys->dictionaries.push_back({numValues > 0 ? keys[0] : nullptr, numValues > 0 ? values[0] : nullptr});
  return &sys->dictionaries.back();
}

void CFRelease(CFTypeRef cf) {
  for (const __CGEvent& e : sys->events) {
    if (cf == &e) return sys->calls.push_back("release " + e.what);
  }
  for (const __CFDictionary& d : sys->dictionaries) {
    if (cf == &d) return sys->calls.push_back("release dictionary");
  }
  for (const __CFString& t : sys->strings) {
    if (cf == &t) return sys->calls.push_back("release string " + t.text);
  }
  for (const __CFNumber& n : sys->numbers) {
    if (cf == &n) return sys->calls.push_back("release number");
  }
  sys->calls.push_back("release unknown");
}

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  sys->trustOptions = options;
  sys->calls.push_back(options ? "AXIsProcessTrustedWithOptions dictionary" : "AXIsProcessTrustedWithOptions null");
  return sys->trusted ? 1 : 0;
}

bool CGPreflightPostEventAccess(void) {
  sys->calls.push_back("CGPreflightPostEventAccess");
  return sys->postPreflight;
}

bool CGRequestPostEventAccess(void) {
  sys->calls.push_back("CGRequestPostEventAccess");
  return sys->postRequest;
}

UInt8 LMGetKbdType(void) {
  sys->calls.push_back("LMGetKbdType");
  return sys->keyboardTypeId;
}

PhysicalKeyboardLayoutType KBGetLayoutType(SInt16 iKeyboardType) {
  sys->calls.push_back("KBGetLayoutType " + std::to_string(iKeyboardType));
  return sys->layoutType;
}

CGDirectDisplayID CGMainDisplayID(void) { return 69734; }

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  sys->calls.push_back("CGDisplayBounds " + std::to_string(display));
  return sys->displayBounds;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType, CGPoint position,
                                   CGMouseButton button) {
  return sys->event(std::string(source ? "sourced " : "") + "mouse " + std::to_string(mouseType) + " " +
                    number(position.x) + " " + number(position.y) + " " + std::to_string(button));
}

CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units, uint32_t wheelCount,
                                         int32_t wheel1, ...) {
  std::string what = std::string(source ? "sourced " : "") + "scroll units " + std::to_string(units) +
                     " count " + std::to_string(wheelCount) + " " + std::to_string(wheel1);
  va_list more;
  va_start(more, wheel1);
  for (uint32_t i = 1; i < wheelCount; ++i) what += " " + std::to_string(va_arg(more, int32_t));
  va_end(more);
  return sys->event(what);
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown) {
  return sys->event(std::string(source ? "sourced " : "") + "key " + std::to_string(virtualKey) +
                    (keyDown ? " down" : " up"));
}

void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value) {
  sys->calls.push_back("field " + std::to_string(field) + " = " + std::to_string(value) + " " + event->what);
}

void CGEventSetDoubleValueField(CGEventRef event, CGEventField field, double value) {
  sys->calls.push_back("double field " + std::to_string(field) + " = " + number(value) + " " + event->what);
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(flags));
  sys->calls.push_back("flags " + std::string(hex) + " " + event->what);
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  sys->calls.push_back("post tap " + std::to_string(tap) + " " + event->what);
}

}  // extern "C"

namespace orbelix::input {
namespace {

using Calls = std::vector<std::string>;

class CoreGraphicsAdapter : public ::testing::Test {
 protected:
  CoreGraphicsAdapter() { sys = &system; }
  ~CoreGraphicsAdapter() override { sys = nullptr; }
  System system;
  std::unique_ptr<EventSystem> events = EventSystem::Create();
};

// Created with no source, given exactly the flags (hexadecimal), posted at
// the HID tap (0), released after the post.
// Fields set on the event come between its creation and its flags.
Calls madePostedReleased(const std::string& what, const std::string& flags = "0x0", const Calls& fields = {}) {
  Calls calls = {"create " + what};
  for (const std::string& field : fields) calls.push_back(field + " " + what);
  for (const std::string& step : {"flags " + flags + " ", std::string("post tap 0 "), std::string("release ")}) {
    calls.push_back(step + what);
  }
  return calls;
}

// A move's or drag's movement: the fields 4 (x) and 5 (y), set as integers
// and as doubles, the same whole points.
Calls movement(const std::string& dx, const std::string& dy) {
  return {"field 4 = " + dx, "field 5 = " + dy, "double field 4 = " + dx, "double field 5 = " + dy};
}

TEST_F(CoreGraphicsAdapter, MouseEventsCarryTypePositionAndButton) {
  struct Case {
    std::uint32_t type;
    double x, y;
    std::uint32_t button;
    std::string what;
    Calls fields;
  };
  const std::vector<Case> cases = {
      {5, 0, 0, 0, "mouse 5 0 0 0", movement("0", "0")},
      {6, 1.2207217517357138, -0.5, 0, "mouse 6 1.2207217517357138 -0.5 0", movement("0", "0")},
      {3, 1440, 900, 1, "mouse 3 1440 900 1", {}},
      {27, 100000, 25.5, 2, "mouse 27 100000 25.5 2", movement("0", "0")},
  };
  for (const Case& c : cases) {
    system.calls.clear();
    EXPECT_TRUE(events->postMouse(c.type, c.x, c.y, c.button, 0, 0, 0, 0, 0));
    EXPECT_EQ(system.calls, madePostedReleased(c.what, "0x0", c.fields));
  }
}

// As a mouse makes them: moves and drags carry their movement in whole
// points, (0, 0) set as well, in the integer fields with every one of the 64
// bits (2^53 + 1 is no double) and in the double ones; presses and releases
// carry none. A press, its drags and its release carry the click state
// (field 1) and the event number (field 0) they are given; plain moves
// neither.
TEST_F(CoreGraphicsAdapter, MouseEventsCarryClickStateEventNumberAndMovement) {
  struct Case {
    std::uint32_t type;
    std::int64_t clickState, eventNumber;
    std::int64_t dx, dy;
    Calls fields;
  };
  auto with = [](Calls first, const Calls& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  const std::vector<Case> cases = {
      {5, 0, 0, -399, 1, movement("-399", "1")},
      {5, 0, 0, 0, 0, movement("0", "0")},
      {6, 1, 7, 1439, -9007199254740993,
       with({"field 1 = 1", "field 0 = 7"}, {"field 4 = 1439", "field 5 = -9007199254740993",
                                             "double field 4 = 1439", "double field 5 = -9007199254740992"})},
      {6, 2, 8, 0, 0, with({"field 1 = 2", "field 0 = 8"}, movement("0", "0"))},
      {7, 1, 9, -2, 3, with({"field 1 = 1", "field 0 = 9"}, movement("-2", "3"))},
      {27, 3, 10, 0, -899, with({"field 1 = 3", "field 0 = 10"}, movement("0", "-899"))},
      {1, 1, 1, 0, 0, {"field 1 = 1", "field 0 = 1"}},
      {2, 2, 9007199254740993, 0, 0, {"field 1 = 2", "field 0 = 9007199254740993"}},
      {3, 1, 2, 0, 0, {"field 1 = 1", "field 0 = 2"}},
      {4, 1, 2, 0, 0, {"field 1 = 1", "field 0 = 2"}},
      {25, 3, 3, 0, 0, {"field 1 = 3", "field 0 = 3"}},
      {26, 3, 3, 0, 0, {"field 1 = 3", "field 0 = 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    system.calls.clear();
    EXPECT_TRUE(events->postMouse(c.type, 10, 20, 0, c.clickState, c.eventNumber, c.dx, c.dy, kFlagShift));
    const std::string what = "mouse " + std::to_string(c.type) + " 10 20 0";
    EXPECT_EQ(system.calls, madePostedReleased(what, "0x20000", c.fields));
  }
}

TEST_F(CoreGraphicsAdapter, ScrollIsInPixelsWithTwoWheelsVerticalFirst) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_TRUE(events->postScroll(120, -10, 0));
  EXPECT_TRUE(events->postScroll(kMin, kMax, 0));
  Calls expected = madePostedReleased("scroll units 0 count 2 120 -10");
  for (const auto& call : madePostedReleased("scroll units 0 count 2 " + std::to_string(kMin) + " " +
                                             std::to_string(kMax))) {
    expected.push_back(call);
  }
  EXPECT_EQ(system.calls, expected);
}

TEST_F(CoreGraphicsAdapter, KeyEventsCarryTheVirtualKeyAndItsDirection) {
  EXPECT_TRUE(events->postKey(56, true, 0));
  EXPECT_TRUE(events->postKey(0, false, 0));
  Calls expected = madePostedReleased("key 56 down");
  for (const auto& call : madePostedReleased("key 0 up")) expected.push_back(call);
  EXPECT_EQ(system.calls, expected);
}

TEST_F(CoreGraphicsAdapter, EveryEventGetsExactlyItsFlagsBeforeItIsPosted) {
  const EventFlags all = kFlagCapsLock | kFlagShift | kFlagControl | kFlagOption | kFlagCommand;
  EXPECT_TRUE(events->postKey(0, true, kFlagShift));
  EXPECT_TRUE(events->postMouse(1, 10, 20, 0, 0, 0, 0, 0, kFlagCommand));
  EXPECT_TRUE(events->postMouse(5, 10, 20, 0, 0, 0, 0, 0, all));
  EXPECT_TRUE(events->postScroll(1, 2, kFlagOption | kFlagControl));
  Calls expected;
  for (const Calls& event : {madePostedReleased("key 0 down", "0x20000"), madePostedReleased("mouse 1 10 20 0", "0x100000"),
                             madePostedReleased("mouse 5 10 20 0", "0x1f0000", movement("0", "0")),
                             madePostedReleased("scroll units 0 count 2 1 2", "0xc0000")}) {
    expected.insert(expected.end(), event.begin(), event.end());
  }
  EXPECT_EQ(system.calls, expected);
}

// As a Mac's keyboard reports them: the function and navigation keys with
// the secondary-function bit (0x800000), the arrows with it and the
// numeric-pad bit (0x200000), beside the held modifiers, both ways; no other
// key, modifiers included.
TEST_F(CoreGraphicsAdapter, FunctionNavigationAndArrowKeysCarryTheirOwnFlags) {
  struct Group {
    std::vector<std::uint16_t> keys;
    std::string own;          // a press's flags, no modifier held
    std::string withControl;  // a release's, Control held
  };
  const std::vector<Group> groups = {
      {{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 115, 116, 117, 119, 121}, "0x800000", "0x840000"},
      {{123, 124, 125, 126}, "0xa00000", "0xa40000"},
  };
  Calls expected;
  for (const Group& group : groups) {
    for (std::uint16_t key : group.keys) {
      EXPECT_TRUE(events->postKey(key, true, 0));
      EXPECT_TRUE(events->postKey(key, false, kFlagControl));
      const std::string k = "key " + std::to_string(key);
      for (const Calls& event : {madePostedReleased(k + " down", group.own), madePostedReleased(k + " up", group.withControl)})
        expected.insert(expected.end(), event.begin(), event.end());
    }
  }
  const std::vector<std::uint16_t> without = {0, 36, 48, 49, 51, 53, 55, 56, 57, 58, 59, 60, 61, 62};
  for (std::uint16_t key : without) {
    EXPECT_TRUE(events->postKey(key, true, kFlagShift));
    const Calls event = madePostedReleased("key " + std::to_string(key) + " down", "0x20000");
    expected.insert(expected.end(), event.begin(), event.end());
  }
  EXPECT_EQ(system.calls, expected);
}

TEST_F(CoreGraphicsAdapter, PressesAndReleasesCarryTheirClickStateBeforeTheFlags) {
  EXPECT_TRUE(events->postMouse(1, 10, 20, 0, 1, 0, 0, 0, 0));
  EXPECT_TRUE(events->postMouse(2, 10, 20, 0, 2, 0, 0, 0, kFlagCommand));
  EXPECT_TRUE(events->postMouse(25, 10, 20, 2, 3, 0, 0, 0, 0));
  EXPECT_TRUE(events->postMouse(6, 10, 20, 0, 0, 0, 0, 0, 0));  // 0: click state and number are left alone
  EXPECT_EQ(system.calls, (Calls{
                              "create mouse 1 10 20 0", "field 1 = 1 mouse 1 10 20 0", "flags 0x0 mouse 1 10 20 0",
                              "post tap 0 mouse 1 10 20 0", "release mouse 1 10 20 0",
                              "create mouse 2 10 20 0", "field 1 = 2 mouse 2 10 20 0",
                              "flags 0x100000 mouse 2 10 20 0", "post tap 0 mouse 2 10 20 0", "release mouse 2 10 20 0",
                              "create mouse 25 10 20 2", "field 1 = 3 mouse 25 10 20 2", "flags 0x0 mouse 25 10 20 2",
                              "post tap 0 mouse 25 10 20 2", "release mouse 25 10 20 2",
                              "create mouse 6 10 20 0", "field 4 = 0 mouse 6 10 20 0", "field 5 = 0 mouse 6 10 20 0",
                              "double field 4 = 0 mouse 6 10 20 0", "double field 5 = 0 mouse 6 10 20 0",
                              "flags 0x0 mouse 6 10 20 0", "post tap 0 mouse 6 10 20 0",
                              "release mouse 6 10 20 0",
                          }));
}

TEST_F(CoreGraphicsAdapter, DoubleClickIntervalIsTheUsersGlobalSettingOrHalfASecond) {
  using std::chrono::milliseconds;
  using Setting = System::Setting;
  struct Case {
    Setting setting;
    double seconds;
    bool reads;
    std::chrono::nanoseconds interval;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {Setting::None, 0, true, milliseconds(500)},     {Setting::Number, 0.25, true, milliseconds(250)},
      {Setting::Number, 5, true, milliseconds(5000)},  {Setting::Number, 60, true, milliseconds(60000)},
      {Setting::Number, 0.8, false, milliseconds(500)}, {Setting::Number, 0, true, milliseconds(500)},
      {Setting::Number, -1, true, milliseconds(500)},  {Setting::Number, 60.5, true, milliseconds(500)},
      {Setting::Number, 1e300, true, milliseconds(500)}, {Setting::Number, nan, true, milliseconds(500)},
      {Setting::String, 0, true, milliseconds(500)},
  };
  const std::string key = "com.apple.mouse.doubleClickThreshold";
  const Calls asked = {"CFStringCreateWithCString default " + key + " utf8",
                       "CFPreferencesCopyValue " + key + ", any application, current user, any host",
                       "release string " + key};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    system.calls.clear();
    system.setting = c.setting;
    system.settingSeconds = c.seconds;
    system.numberReads = c.reads;
    EXPECT_EQ(events->doubleClickInterval(), c.interval);
    Calls expected = asked;
    if (c.setting == Setting::Number) expected.push_back("CFNumberGetValue type 13");
    if (c.setting == Setting::Number) expected.push_back("release number");
    if (c.setting == Setting::String) expected.push_back("release string 0.3");
    EXPECT_EQ(system.calls, expected);
  }
}

TEST_F(CoreGraphicsAdapter, NoEventPostsNothingAndFails) {
  system.createEvents = false;
  EXPECT_FALSE(events->postMouse(5, 10, 20, 0, 0, 0, 1, 2, kFlagShift));
  EXPECT_FALSE(events->postScroll(1, 2, kFlagShift));
  EXPECT_FALSE(events->postKey(12, true, kFlagShift));
  EXPECT_EQ(system.calls, (Calls{"create mouse 5 10 20 0", "create scroll units 0 count 2 1 2", "create key 12 down"}));
}

TEST_F(CoreGraphicsAdapter, TrustCheckAsksToPromptAndReleasesItsOptions) {
  for (bool trusted : {true, false}) {
    system.calls.clear();
    system.trusted = trusted;
    EXPECT_EQ(events->isTrusted(true), trusted);
    EXPECT_EQ(system.calls, (Calls{"CFDictionaryCreate default count 1 no callbacks",
                                   "AXIsProcessTrustedWithOptions dictionary", "release dictionary"}));
    ASSERT_NE(system.trustOptions, nullptr);
    EXPECT_EQ(system.trustOptions->key, kAXTrustedCheckOptionPrompt);
    EXPECT_EQ(system.trustOptions->value, kCFBooleanTrue);
  }
}

TEST_F(CoreGraphicsAdapter, TrustCheckWithoutItsOptionsIsNotTrustedAndReleasesNothing) {
  system.createDictionary = false;
  EXPECT_FALSE(events->isTrusted(true));
  EXPECT_EQ(system.calls, (Calls{"CFDictionaryCreate default count 1 no callbacks"}));
}

TEST_F(CoreGraphicsAdapter, TrustCheckWithoutPromptPassesNoOptions) {
  EXPECT_TRUE(events->isTrusted(false));
  EXPECT_EQ(system.calls, (Calls{"AXIsProcessTrustedWithOptions null"}));
}

// Asked first; requested (the system's prompt) only when refused and a
// prompt is wanted, and then the request's answer counts.
TEST_F(CoreGraphicsAdapter, PostAccessIsAskedAndRequestedOnlyWhenRefused) {
  struct Case {
    bool preflight, prompt, request, allowed;
    Calls calls;
  };
  const Calls asked = {"CGPreflightPostEventAccess"};
  const Calls requested = {"CGPreflightPostEventAccess", "CGRequestPostEventAccess"};
  const std::vector<Case> cases = {
      {true, true, false, true, asked},      {true, false, false, true, asked},
      {false, true, false, false, requested}, {false, true, true, true, requested},
      {false, false, true, false, asked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.preflight) + " prompt " + std::to_string(c.prompt));
    system.calls.clear();
    system.postPreflight = c.preflight;
    system.postRequest = c.request;
    EXPECT_EQ(events->mayPost(c.prompt), c.allowed);
    EXPECT_EQ(system.calls, c.calls);
  }
}

// The layout type of the keyboard type ID the system gives (all of its 8
// bits passed on); a type that is none of the three counts as ANSI.
TEST_F(CoreGraphicsAdapter, KeyboardTypeIsTheLayoutTypeOfTheKeyboardUsedLast) {
  struct Case {
    UInt8 id;
    PhysicalKeyboardLayoutType layout;
    KeyboardType type;
  };
  const std::vector<Case> cases = {
      {40, kKeyboardANSI, KeyboardType::Ansi}, {41, kKeyboardISO, KeyboardType::Iso},
      {42, kKeyboardJIS, KeyboardType::Jis},   {200, kKeyboardUnknown, KeyboardType::Ansi},
      {255, 0, KeyboardType::Ansi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    system.calls.clear();
    system.keyboardTypeId = c.id;
    system.layoutType = c.layout;
    EXPECT_EQ(events->keyboardType(), c.type);
    EXPECT_EQ(system.calls, (Calls{"LMGetKbdType", "KBGetLayoutType " + std::to_string(c.id)}));
  }
}

TEST_F(CoreGraphicsAdapter, DisplayBoundsAreTheMainDisplays) {
  const DisplayBounds b = events->mainDisplayBounds();
  EXPECT_EQ(system.calls, (Calls{"CGDisplayBounds 69734"}));
  EXPECT_EQ(b.x, -1440);
  EXPECT_EQ(b.y, 25.5);
  EXPECT_EQ(b.width, 2560);
  EXPECT_EQ(b.height, 1440);
}

}  // namespace
}  // namespace orbelix::input

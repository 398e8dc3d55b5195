// The input agent's system services on macOS: the Accessibility check
// (ApplicationServices), the permission to post, the main display and
// synthetic input events (CoreGraphics), the keyboard type (Carbon's
// HIToolbox). Every object the system creates for us is released here.
#include "event_system.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

namespace orbelix::input {
namespace {

// Our flags are the system's masks, number for number.
static_assert(kFlagCapsLock == kCGEventFlagMaskAlphaShift && kFlagShift == kCGEventFlagMaskShift &&
              kFlagControl == kCGEventFlagMaskControl && kFlagOption == kCGEventFlagMaskAlternate &&
              kFlagCommand == kCGEventFlagMaskCommand);

// The flags that a Mac's own keyboard puts on the events of a key, whatever
// modifiers are held: the secondary-function bit on the function and
// navigation keys, Fn held or not, and on the arrows also the numeric-pad
// bit, which AppKit documents for "a key in the numeric keypad or an arrow
// key" (the key table has no keypad key). Flags set without them make a
// posted key differ from a typed one, and the system's shortcuts are not
// recognised (Control-Arrow does not switch Spaces), as input-automation
// projects report.
CGEventFlags keyOwnFlags(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case 122: case 120: case 99: case 118: case 96: case 97:    // F1 to F6
    case 98: case 100: case 101: case 109: case 103: case 111:  // F7 to F12
    case 115: case 116: case 117: case 119: case 121:  // Home, PageUp, forward Delete, End, PageDown
      return kCGEventFlagMaskSecondaryFn;
    case 123: case 124: case 125: case 126:  // the arrows
      return kCGEventFlagMaskSecondaryFn | kCGEventFlagMaskNumericPad;
    default:
      return 0;
  }
}

// The event types whose movement applications read: moved and dragged.
bool movesThePointer(CGEventType type) {
  switch (type) {
    case kCGEventMouseMoved: case kCGEventLeftMouseDragged: case kCGEventRightMouseDragged:
    case kCGEventOtherMouseDragged:
      return true;
    default:
      return false;
  }
}

// Sets the event's flags, posts it at the HID tap, where the hardware's
// events enter, and releases it. No event: nothing is posted.
// The flags are set on every event, 0 included, so that it carries the
// modifiers the agent holds and no others: the system does not reliably
// apply a modifier key posted as a key event to the events after it.
bool postAndRelease(CGEventRef event, EventFlags flags) {
  if (event == nullptr) return false;
  CGEventSetFlags(event, flags);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
  return true;
}

class CoreGraphicsEventSystem final : public EventSystem {
 public:
  bool isTrusted(bool prompt) override {
    if (!prompt) return AXIsProcessTrustedWithOptions(nullptr) != 0;
    // Both are constants of the system, so the dictionary needs no
    // callbacks to retain them.
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, nullptr, nullptr);
    if (options == nullptr) return false;
    // The prompt is shown asynchronously and does not change the answer.
    const bool trusted = AXIsProcessTrustedWithOptions(options) != 0;
    CFRelease(options);
    return trusted;
  }

  // Posting is a permission of its own (macOS 10.15 on): a process that
  // Accessibility trusts can still be refused it, and the window server then
  // drops its events without a word. The request shows the system's prompt
  // and returns without waiting for the person; it is made only when the
  // answer is no, so a process that may post is never prompted.
  bool mayPost(bool prompt) override {
    if (CGPreflightPostEventAccess()) return true;
    return prompt && CGRequestPostEventAccess();
  }

  DisplayBounds mainDisplayBounds() override {
    const CGRect r = CGDisplayBounds(CGMainDisplayID());
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
  }

  // The type of the keyboard used last, as Keyboard Layout Services tell it
  // from the Event Manager's keyboard type ID; ANSI when the type is not one
  // of the three (kKeyboardUnknown), as the key table stands for ANSI.
  KeyboardType keyboardType() override {
    switch (KBGetLayoutType(static_cast<SInt16>(LMGetKbdType()))) {
      case kKeyboardISO:
        return KeyboardType::Iso;
      case kKeyboardJIS:
        return KeyboardType::Jis;
      default:
        return KeyboardType::Ansi;
    }
  }

  // The user's double-click speed, kept in the user's global preferences
  // (any application, any host) as seconds; the default when it is missing,
  // not a number, or not a time above 0 and at most 60 seconds.
  std::chrono::nanoseconds doubleClickInterval() override {
    CFStringRef key =
        CFStringCreateWithCString(kCFAllocatorDefault, "com.apple.mouse.doubleClickThreshold", kCFStringEncodingUTF8);
    if (key == nullptr) return kDefaultDoubleClickInterval;
    CFPropertyListRef value =
        CFPreferencesCopyValue(key, kCFPreferencesAnyApplication, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFRelease(key);
    if (value == nullptr) return kDefaultDoubleClickInterval;
    double seconds = 0;
    const bool read = CFGetTypeID(value) == CFNumberGetTypeID() &&
                      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &seconds) != 0;
    CFRelease(value);
    if (!read || !(seconds > 0) || !(seconds <= 60)) return kDefaultDoubleClickInterval;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  }

  bool postMouse(std::uint32_t type, double x, double y, std::uint32_t button, std::int64_t clickState,
                 std::int64_t eventNumber, std::int64_t deltaX, std::int64_t deltaY, EventFlags flags) override {
    const CGEventType eventType = static_cast<CGEventType>(type);
    CGEventRef event = CGEventCreateMouseEvent(nullptr, eventType, CGPoint{x, y}, static_cast<CGMouseButton>(button));
    if (event == nullptr) return false;
    // Without it an application sees a double-click as two single clicks,
    // and a double-click-and-drag as a plain drag.
    if (clickState > 0) CGEventSetIntegerValueField(event, kCGMouseEventClickState, clickState);
    // A mouse gives a press, its drags and its release one number; drag
    // sessions (files, windows) are started only for drags that share their
    // press's, as other projects that post drags report.
    if (eventNumber > 0) CGEventSetIntegerValueField(event, kCGMouseEventNumber, eventNumber);
    // The system reads the movement of moves and drags from these fields, not
    // from the positions: without them a synthetic drag starts no drag
    // session, and canvases and game engines ignore it. Apple documents them
    // as integer fields; projects whose drags work also set them through the
    // double setter, which readers of the double value get. Both are given
    // the same whole points, so no rounding of the setter's matters.
    if (movesThePointer(eventType)) {
      CGEventSetIntegerValueField(event, kCGMouseEventDeltaX, deltaX);
      CGEventSetIntegerValueField(event, kCGMouseEventDeltaY, deltaY);
      CGEventSetDoubleValueField(event, kCGMouseEventDeltaX, static_cast<double>(deltaX));
      CGEventSetDoubleValueField(event, kCGMouseEventDeltaY, static_cast<double>(deltaY));
    }
    return postAndRelease(event, flags);
  }

  bool postScroll(std::int32_t wheel1, std::int32_t wheel2, EventFlags flags) override {
    // The second wheel goes through the variadic part, where nothing
    // converts it: it is read back as an int32_t, so it must be passed as
    // exactly that (Apple's arm64 convention puts each variadic argument in
    // its own stack slot; a wider type would be read wrongly there).
    return postAndRelease(CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 2, wheel1,
                                                        static_cast<std::int32_t>(wheel2)),
                          flags);
  }

  bool postKey(std::uint16_t virtualKey, bool down, EventFlags flags) override {
    return postAndRelease(CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(virtualKey), down),
                          flags | keyOwnFlags(virtualKey));
  }
};

}  // namespace

std::unique_ptr<EventSystem> EventSystem::Create() { return std::make_unique<CoreGraphicsEventSystem>(); }

}  // namespace orbelix::input

// Our declarations of the CoreGraphics types, constants and calls that the
// helpers use, each written from Apple's documentation (address beside it),
// with the first macOS version the documentation gives. The enumerations
// have their documented 32-bit underlying types, so that passing a plain
// integer where one is expected is refused as it is by the real SDK.
// C++ and Objective-C++ only.
#pragma once

#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>

#include "../orbelix_apple_availability.h"

extern "C" {

// 64-bit platforms: https://developer.apple.com/documentation/corefoundation/cgfloat
typedef double CGFloat;
// https://developer.apple.com/documentation/corefoundation/cgpoint
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
// https://developer.apple.com/documentation/corefoundation/cgsize
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
// https://developer.apple.com/documentation/corefoundation/cgrect
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;

// https://developer.apple.com/documentation/coregraphics/cgdirectdisplayid
typedef uint32_t CGDirectDisplayID;
// https://developer.apple.com/documentation/coregraphics/cgevent
typedef struct __CGEvent* CGEventRef;
// https://developer.apple.com/documentation/coregraphics/cgeventsource
typedef struct __CGEventSource* CGEventSourceRef;
// https://developer.apple.com/documentation/coregraphics/cgkeycode
typedef uint16_t CGKeyCode;

// https://developer.apple.com/documentation/coregraphics/cgeventtype
enum CGEventType : uint32_t {
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventRightMouseDragged = 7,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventOtherMouseDragged = 27,
};
// https://developer.apple.com/documentation/coregraphics/cgmousebutton
enum CGMouseButton : uint32_t {
  kCGMouseButtonLeft = 0,
  kCGMouseButtonRight = 1,
  kCGMouseButtonCenter = 2,
};
// https://developer.apple.com/documentation/coregraphics/cgscrolleventunit
enum CGScrollEventUnit : uint32_t {
  kCGScrollEventUnitPixel = 0,
  kCGScrollEventUnitLine = 1,
};
// https://developer.apple.com/documentation/coregraphics/cgeventtaplocation
enum CGEventTapLocation : uint32_t {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2,
};

// An option set of 64 bits (CF_OPTIONS): the type is the integer itself.
// The masks are the device-independent modifier bits, the same as AppKit's
// modifier flags (Caps Lock 1 << 16 up to Command 1 << 20). Apple documents
// no left/right (device-dependent) bits for CGEventFlags.
// https://developer.apple.com/documentation/coregraphics/cgeventflags
typedef uint64_t CGEventFlags;
enum : CGEventFlags {
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/maskalphashift
  kCGEventFlagMaskAlphaShift = 0x00010000,
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/maskshift
  kCGEventFlagMaskShift = 0x00020000,
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/maskcontrol
  kCGEventFlagMaskControl = 0x00040000,
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/maskalternate
  kCGEventFlagMaskAlternate = 0x00080000,
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/maskcommand
  kCGEventFlagMaskCommand = 0x00100000,
  // "Identifies key events from the numeric keypad area on extended
  // keyboards"; AppKit's same bit: "a key in the numeric keypad or an arrow key".
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/masknumericpad
  // https://developer.apple.com/documentation/appkit/nsevent/modifierflags-swift.struct/numericpad
  kCGEventFlagMaskNumericPad = 0x00200000,
  // https://developer.apple.com/documentation/coregraphics/cgeventflags/masksecondaryfn
  kCGEventFlagMaskSecondaryFn = 0x00800000,
};

// https://developer.apple.com/documentation/coregraphics/cgeventfield
enum CGEventField : uint32_t {
  // "Key to access an integer field that contains the mouse button event
  // number. Matching mouse-down and mouse-up events will have the same event
  // number."
  // https://developer.apple.com/documentation/coregraphics/cgeventfield/mouseeventnumber
  kCGMouseEventNumber = 0,
  // "A click state of 1 represents a single click. A click state of 2
  // represents a double-click. A click state of 3 represents a triple-click."
  // https://developer.apple.com/documentation/coregraphics/cgeventfield/mouseeventclickstate
  kCGMouseEventClickState = 1,
  // "an integer field that contains the horizontal mouse delta since the
  // last mouse movement event"
  // https://developer.apple.com/documentation/coregraphics/cgeventfield/mouseeventdeltax
  kCGMouseEventDeltaX = 4,
  // the vertical one
  // https://developer.apple.com/documentation/coregraphics/cgeventfield/mouseeventdeltay
  kCGMouseEventDeltaY = 5,
};

// Whether the process may post events, and a request for it that shows the
// system's prompt when it may not (the answer, true when it may).
// https://developer.apple.com/documentation/coregraphics/cgpreflightposteventaccess()
bool CGPreflightPostEventAccess(void) ORBELIX_MACOS(10.15);
// https://developer.apple.com/documentation/coregraphics/cgrequestposteventaccess()
bool CGRequestPostEventAccess(void) ORBELIX_MACOS(10.15);

// https://developer.apple.com/documentation/coregraphics/cgmaindisplayid()
CGDirectDisplayID CGMainDisplayID(void) ORBELIX_MACOS(10.2);
// https://developer.apple.com/documentation/coregraphics/cgdisplaybounds(_:)
CGRect CGDisplayBounds(CGDirectDisplayID display) ORBELIX_MACOS(10.0);

// https://developer.apple.com/documentation/coregraphics/cgevent/init(mouseeventsource:mousetype:mousecursorposition:mousebutton:)
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton)
    ORBELIX_MACOS(10.4);
// Variadic: the further wheels are read back as int32_t.
// https://developer.apple.com/documentation/coregraphics/cgeventcreatescrollwheelevent
CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units,
                                         uint32_t wheelCount, int32_t wheel1, ...)
    ORBELIX_MACOS(10.5);
// https://developer.apple.com/documentation/coregraphics/cgevent/init(keyboardeventsource:virtualkey:keydown:)
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown)
    ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/setintegervaluefield(_:value:)
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/setdoublevaluefield(_:value:)
void CGEventSetDoubleValueField(CGEventRef event, CGEventField field, double value) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgeventsetflags
void CGEventSetFlags(CGEventRef event, CGEventFlags flags) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/post(tap:)
void CGEventPost(CGEventTapLocation tap, CGEventRef event) ORBELIX_MACOS(10.4);

// ---- The verification kit's recording window (verify/input_recorder_macos.mm) ----

// https://developer.apple.com/documentation/coregraphics/cgerror
typedef int32_t CGError;
enum : CGError { kCGErrorSuccess = 0 };
// https://developer.apple.com/documentation/corefoundation/cgpointmake(_:_:)
static inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
// https://developer.apple.com/documentation/coregraphics/cgeventsourcestateid
enum CGEventSourceStateID : int32_t {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};
// An event with the current state (location, flags) when given no source.
// https://developer.apple.com/documentation/coregraphics/cgevent/init(source:)
CGEventRef CGEventCreate(CGEventSourceRef source) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/location
CGPoint CGEventGetLocation(CGEventRef event) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/getintegervaluefield(_:)
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgevent/flags
CGEventFlags CGEventGetFlags(CGEventRef event) ORBELIX_MACOS(10.4);
// Moves the pointer without posting an event.
// https://developer.apple.com/documentation/coregraphics/cgwarpmousecursorposition(_:)
CGError CGWarpMouseCursorPosition(CGPoint newCursorPosition) ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/coregraphics/cggetactivedisplaylist(_:_:_:)
CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount)
    ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/coregraphics/cggetdisplayswithpoint(_:_:_:_:)
CGError CGGetDisplaysWithPoint(CGPoint point, uint32_t maxDisplays, CGDirectDisplayID* displays,
                               uint32_t* matchingDisplayCount) ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/coregraphics/cgeventsource/keystate(_:key:)
bool CGEventSourceKeyState(CGEventSourceStateID stateID, CGKeyCode key) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgeventsource/buttonstate(_:button:)
bool CGEventSourceButtonState(CGEventSourceStateID stateID, CGMouseButton button) ORBELIX_MACOS(10.4);
// https://developer.apple.com/documentation/coregraphics/cgeventsource/flagsstate(_:)
CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID stateID) ORBELIX_MACOS(10.4);
// Whether the process may post events (the recording window reports the
// host's answer beside its Accessibility trust).
// https://developer.apple.com/documentation/coregraphics/cgpreflightposteventaccess()
bool CGPreflightPostEventAccess(void) ORBELIX_MACOS(10.15);

}  // extern "C"

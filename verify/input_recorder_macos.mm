// The input recorder on a Mac: a recording window of the kit's host
// application, made on first use. It records every event the application
// receives from its event stream through a local event monitor (no event
// tap, so no Input Monitoring permission), with the CoreGraphics fields of
// each (event.CGEvent): location, movement, click state, flags, key code and
// repeat, the scroll axes in lines and points, the continuous flag and the
// phases, and the posting process. Mouse coalescing is off, the window takes
// mouse-moved events and accepts the first mouse, so that each posted event
// arrives as one.
//
// The window holds the parts the cases aim at: a drag source and a drop
// target (a drag session), a text field and a secure text field; its title
// bar is dragged by one case. AppKit is used on the main thread only (the
// kit's cases run on a thread of their own); the recorded events are kept
// under a lock.
#include <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <CoreGraphics/CoreGraphics.h>
#include <dispatch/dispatch.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "input_recorder.h"

namespace {

// CGEventField numbers (CGEventTypes.h); the fields the recorder reads,
// https://developer.apple.com/documentation/coregraphics/cgeventfield
constexpr CGEventField kClickState = static_cast<CGEventField>(1);        // kCGMouseEventClickState
constexpr CGEventField kButtonNumber = static_cast<CGEventField>(3);      // kCGMouseEventButtonNumber
constexpr CGEventField kDeltaX = static_cast<CGEventField>(4);            // kCGMouseEventDeltaX
constexpr CGEventField kDeltaY = static_cast<CGEventField>(5);            // kCGMouseEventDeltaY
constexpr CGEventField kAutorepeat = static_cast<CGEventField>(8);        // kCGKeyboardEventAutorepeat
constexpr CGEventField kKeycode = static_cast<CGEventField>(9);           // kCGKeyboardEventKeycode
constexpr CGEventField kLineAxis1 = static_cast<CGEventField>(11);        // kCGScrollWheelEventDeltaAxis1
constexpr CGEventField kLineAxis2 = static_cast<CGEventField>(12);        // kCGScrollWheelEventDeltaAxis2
constexpr CGEventField kSourcePid = static_cast<CGEventField>(41);        // kCGEventSourceUnixProcessID
constexpr CGEventField kContinuous = static_cast<CGEventField>(88);       // kCGScrollWheelEventIsContinuous
constexpr CGEventField kPointAxis1 = static_cast<CGEventField>(96);       // kCGScrollWheelEventPointDeltaAxis1
constexpr CGEventField kPointAxis2 = static_cast<CGEventField>(97);       // kCGScrollWheelEventPointDeltaAxis2
constexpr CGEventField kScrollPhase = static_cast<CGEventField>(99);      // kCGScrollWheelEventScrollPhase
constexpr CGEventField kMomentumPhase = static_cast<CGEventField>(123);   // kCGScrollWheelEventMomentumPhase

void onMain(dispatch_block_t block) {
  if ([NSThread isMainThread]) block();
  else dispatch_sync(dispatch_get_main_queue(), block);
}

void sleepMs(int ms) {
  struct timespec t {ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&t, nullptr);
}

// A rectangle of AppKit's screen coordinates (origin at the primary
// screen's lower-left corner, y upwards) in global display coordinates.
orbelix::verify::PointRect globalRect(NSRect r) {
  const CGFloat primaryHeight = NSScreen.screens.count ? NSScreen.screens[0].frame.size.height : 0;
  return {r.origin.x, primaryHeight - (r.origin.y + r.size.height), r.size.width, r.size.height};
}

// The flag a modifier key's code sets, for telling a flags change's down
// from its up.
CGEventFlags flagOfModifier(int code) {
  switch (code) {
    case 56: case 60: return kCGEventFlagMaskShift;
    case 59: case 62: return kCGEventFlagMaskControl;
    case 58: case 61: return kCGEventFlagMaskAlternate;
    case 54: case 55: return kCGEventFlagMaskCommand;
    case 57: return kCGEventFlagMaskAlphaShift;
    case 63: return kCGEventFlagMaskSecondaryFn;
    default: return 0;
  }
}

}  // namespace

// The window's content: takes the first mouse and every key without a beep,
// so that posted events stay the window's own.
@interface OrbelixRecordingView : NSView
@end
@implementation OrbelixRecordingView
- (BOOL)acceptsFirstMouse:(NSEvent*)event { (void)event; return YES; }
- (BOOL)acceptsFirstResponder { return YES; }
- (void)keyDown:(NSEvent*)event { (void)event; }
- (void)keyUp:(NSEvent*)event { (void)event; }
- (void)flagsChanged:(NSEvent*)event { (void)event; }
- (void)scrollWheel:(NSEvent*)event { (void)event; }
@end

// Starts one drag session per press once the pointer has moved 3 points.
@interface OrbelixDragSource : OrbelixRecordingView <NSDraggingSource>
@end
@implementation OrbelixDragSource {
  NSPoint _down;
  BOOL _started;
}
- (void)mouseDown:(NSEvent*)event {
  _down = event.locationInWindow;
  _started = NO;
}
- (void)mouseDragged:(NSEvent*)event {
  const NSPoint at = event.locationInWindow;
  if (_started || (fabs(at.x - _down.x) < 3 && fabs(at.y - _down.y) < 3)) return;
  _started = YES;
  NSPasteboardItem* item = [[NSPasteboardItem alloc] init];
  [item setString:@"orbelix-verify" forType:NSPasteboardTypeString];
  NSDraggingItem* dragging = [[NSDraggingItem alloc] initWithPasteboardWriter:item];
  [dragging setDraggingFrame:NSMakeRect(0, 0, 40, 40) contents:nil];
  [self beginDraggingSessionWithItems:@[ dragging ] event:event source:self];
}
- (NSDragOperation)draggingSession:(NSDraggingSession*)session
    sourceOperationMaskForDraggingContext:(NSDraggingContext)context {
  (void)session;
  (void)context;
  return NSDragOperationCopy;
}
@end

// Counts the drops it receives.
@interface OrbelixDropTarget : OrbelixRecordingView
@property(atomic) int drops;
@end
@implementation OrbelixDropTarget
- (NSDragOperation)draggingEntered:(id<NSDraggingInfo>)sender { (void)sender; return NSDragOperationCopy; }
- (BOOL)performDragOperation:(id<NSDraggingInfo>)sender {
  (void)sender;
  self.drops = self.drops + 1;
  return YES;
}
@end

namespace orbelix::verify {
namespace {

class RecordingWindow final : public InputRecorder {
 public:
  RecordingWindow() {
    // Where the person's pointer is, to put it back after every case.
    original_ = currentPointer();
    onMain(^{ makeWindow(); });
  }
  // The window stays until the host quits (the kit's cases run once a
  // process); its monitor is removed on the main thread.
  ~RecordingWindow() override {
    id monitor = monitor_;
    NSWindow* window = window_;
    dispatch_async(dispatch_get_main_queue(), ^{
      if (monitor) [NSEvent removeMonitor:monitor];
      [window orderOut:nil];
    });
  }

  std::string backend() const override { return "recording window"; }

  InputFacts facts() override {
    InputFacts f;
    const CGRect main = CGDisplayBounds(CGMainDisplayID());
    f.mainDisplay = {main.origin.x, main.origin.y, main.size.width, main.size.height};
    CGDirectDisplayID ids[16];
    uint32_t count = 0;
    if (CGGetActiveDisplayList(16, ids, &count) == kCGErrorSuccess) {
      for (uint32_t i = 0; i < count; ++i) {
        const CGRect b = CGDisplayBounds(ids[i]);
        if (ids[i] != CGMainDisplayID() && b.origin.x == main.origin.x + main.size.width)
          f.displayRightOfMain = PointRect{b.origin.x, b.origin.y, b.size.width, b.size.height};
      }
    }
    // The keyboard's type on the main thread, as the system's facts read it:
    // HIToolbox's input calls are the main thread's (the cases run on another).
    __block PhysicalKeyboardLayoutType layout = kKeyboardUnknown;
    onMain(^{ layout = KBGetLayoutType(static_cast<int16_t>(LMGetKbdType())); });
    switch (layout) {
      case kKeyboardANSI: f.keyboardType = "ANSI"; break;
      case kKeyboardISO: f.keyboardType = "ISO"; break;
      case kKeyboardJIS: f.keyboardType = "JIS"; break;
      default: f.keyboardType = "unknown"; break;
    }
    f.doubleClickIntervalSeconds = NSEvent.doubleClickInterval;
    // Unset is the system's default, natural scrolling.
    id natural = [NSUserDefaults.standardUserDefaults objectForKey:@"com.apple.swipescrolldirection"];
    f.naturalScrolling = natural ? static_cast<bool>([natural boolValue]) : true;
    f.trusted = AXIsProcessTrustedWithOptions(nullptr);
    f.postingAllowed = CGPreflightPostEventAccess();
    return f;
  }

  // The host's permissions are the agent's (it is the responsible process):
  // only the setup the system has can be played.
  std::optional<std::map<std::string, std::string>> agentEnvironment(const AgentSetup& setup) override {
    const AgentSetup system = systemSetup();
    if (setup.trusted != system.trusted || setup.postingAllowed != system.postingAllowed) return std::nullopt;
    return std::map<std::string, std::string>{};
  }
  AgentSetup systemSetup() override {
    return {static_cast<bool>(AXIsProcessTrustedWithOptions(nullptr)), CGPreflightPostEventAccess()};
  }

  std::optional<PointRect> region(InputRegion part) override {
    __block std::optional<PointRect> r;
    onMain(^{
      NSView* view = nil;
      switch (part) {
        case InputRegion::kArea: view = area_; break;
        case InputRegion::kLane:
          // Between the fields and the drag source and drop target.
          r = globalRect([window_ convertRectToScreen:[area_ convertRect:NSMakeRect(40, 215, 820, 40) toView:nil]]);
          return;
        case InputRegion::kDragSource: view = source_; break;
        case InputRegion::kDropTarget: view = target_; break;
        case InputRegion::kTextField: view = field_; break;
        case InputRegion::kSecureField: view = secure_; break;
        case InputRegion::kTitleBar: {
          // The strip above the content, right of the window's buttons.
          const NSRect frame = window_.frame;
          const NSRect content = [window_ contentRectForFrameRect:frame];
          const CGFloat top = content.origin.y + content.size.height;
          r = globalRect(NSMakeRect(frame.origin.x + 100, top, frame.size.width - 140,
                                    frame.origin.y + frame.size.height - top));
          return;
        }
      }
      r = globalRect([window_ convertRectToScreen:[view convertRect:view.bounds toView:nil]]);
    });
    return r;
  }

  // Since macOS 14 activation is a request: the window is asked to the
  // front, then found key, the application frontmost and the pointer over
  // the window's own content, or the case does not post.
  std::string prepare() override {
    __block bool key = false, front = false;
    for (int tries = 0; tries < 40 && !(key && front); ++tries) {
      onMain(^{
        if (@available(macOS 14.0, *)) [NSApp activate];
        else [NSApp activateIgnoringOtherApps:YES];
        [window_ makeKeyAndOrderFront:nil];
        [window_ makeFirstResponder:area_];
        key = window_.isKeyWindow;
        front = NSWorkspace.sharedWorkspace.frontmostApplication.processIdentifier == getpid();
      });
      if (!(key && front)) sleepMs(50);
    }
    if (!key) return "the recording window did not become key within 2 s (click it, then run the kit again)";
    if (!front) return "another application stayed frontmost within 2 s";
    auto area = region(InputRegion::kArea);
    CGWarpMouseCursorPosition(CGPointMake(area->midX(), area->midY()));
    const auto at = currentPointer();
    if (!area->contains(at.x, at.y)) return "the pointer is not inside the recording window after it was put there";
    __block bool ours = false;
    onMain(^{
      const NSInteger top = [NSWindow windowNumberAtPoint:[NSEvent mouseLocation] belowWindowWithWindowNumber:0];
      ours = top == window_.windowNumber;
    });
    if (!ours) return "another window covers the recording window at the pointer";
    return "";
  }

  bool focus(InputRegion field) override {
    __block bool ok = false;
    onMain(^{
      NSTextField* f = field == InputRegion::kSecureField ? secure_ : field == InputRegion::kTextField ? field_ : nil;
      if (!f) return;
      f.stringValue = @"";
      ok = [window_ makeFirstResponder:f];
    });
    return ok;
  }

  std::optional<std::string> text(InputRegion field) override {
    __block std::optional<std::string> t;
    onMain(^{
      NSTextField* f = field == InputRegion::kSecureField ? secure_ : field == InputRegion::kTextField ? field_ : nil;
      if (f) t = std::string(f.stringValue.UTF8String ? f.stringValue.UTF8String : "");
    });
    return t;
  }

  void startRecording() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.clear();
    }
    onMain(^{
      target_.drops = 0;
      startOrigin_ = window_.frame.origin;
    });
  }

  std::vector<InputObservation> recorded(int settleMs) override {
    // The window server delivers posted events on its own time; the main
    // thread records them meanwhile.
    sleepMs(settleMs);
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  std::optional<std::pair<double, double>> pointer() override {
    const CGPoint p = currentPointer();
    return std::make_pair(p.x, p.y);
  }

  std::string displayAt(double x, double y) override {
    CGDirectDisplayID id = 0;
    uint32_t count = 0;
    if (CGGetDisplaysWithPoint(CGPointMake(x, y), 1, &id, &count) != kCGErrorSuccess || count == 0) return "none";
    return id == CGMainDisplayID() ? "main" : "other";
  }

  HeldInput held() override {
    HeldInput h;
    for (int code = 0; code < 128; ++code)
      if (CGEventSourceKeyState(kCGEventSourceStateCombinedSessionState, static_cast<CGKeyCode>(code)))
        h.keys.push_back(code);
    for (int button = 0; button < 3; ++button)
      if (CGEventSourceButtonState(kCGEventSourceStateCombinedSessionState, static_cast<CGMouseButton>(button)))
        h.buttons.push_back(button);
    h.capsLock = (CGEventSourceFlagsState(kCGEventSourceStateHIDSystemState) & kCGEventFlagMaskAlphaShift) != 0;
    return h;
  }

  std::optional<int> drops() override {
    __block int n = 0;
    onMain(^{ n = target_.drops; });
    return n;
  }

  std::optional<std::pair<double, double>> windowMoved() override {
    __block NSPoint now;
    onMain(^{ now = window_.frame.origin; });
    // AppKit's y grows upwards; the drag's downwards.
    return std::make_pair(now.x - startOrigin_.x, startOrigin_.y - now.y);
  }

  // Releases, posted by the host itself, of every key and button the system
  // shows held (a release of something not held changes nothing), then the
  // pointer and the window back where they were.
  std::string restore() override {
    const HeldInput h = held();
    std::string released;
    for (int code : h.keys) {
      CGEventRef up = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(code), false);
      if (!up) continue;
      CGEventSetFlags(up, 0);
      CGEventPost(kCGHIDEventTap, up);
      CFRelease(up);
      released += " key " + std::to_string(code);
    }
    // A button's release lands where the pointer is: in the window's middle,
    // not on whatever lies under the agent's last position (a display's edge,
    // the Dock, another application's window).
    CGPoint at = currentPointer();
    if (!h.buttons.empty()) {
      if (const auto area = region(InputRegion::kArea)) at = CGPointMake(area->midX(), area->midY());
      CGWarpMouseCursorPosition(at);
    }
    for (int button : h.buttons) {
      const CGEventType type = button == 0 ? kCGEventLeftMouseUp : button == 1 ? kCGEventRightMouseUp : kCGEventOtherMouseUp;
      CGEventRef up = CGEventCreateMouseEvent(nullptr, type, at, static_cast<CGMouseButton>(button));
      if (!up) continue;
      CGEventPost(kCGHIDEventTap, up);
      CFRelease(up);
      released += " button " + std::to_string(button);
    }
    CGWarpMouseCursorPosition(original_);
    onMain(^{ [window_ setFrameOrigin:homeOrigin_]; });
    return released.empty() ? "" : "released" + released;
  }

 private:
  static CGPoint currentPointer() {
    CGEventRef now = CGEventCreate(nullptr);
    if (!now) return CGPointMake(0, 0);
    const CGPoint p = CGEventGetLocation(now);
    CFRelease(now);
    return p;
  }

  void makeWindow() {
    NSEvent.mouseCoalescingEnabled = NO;
    window_ = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, 900, 560)
                                          styleMask:NSWindowStyleMaskTitled
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    window_.title = @"Orbelix Verify: input";
    window_.releasedWhenClosed = NO;
    window_.acceptsMouseMovedEvents = YES;
    area_ = [[OrbelixRecordingView alloc] initWithFrame:NSMakeRect(0, 0, 900, 560)];
    source_ = [[OrbelixDragSource alloc] initWithFrame:NSMakeRect(40, 260, 300, 260)];
    target_ = [[OrbelixDropTarget alloc] initWithFrame:NSMakeRect(560, 260, 300, 260)];
    [target_ registerForDraggedTypes:@[ NSPasteboardTypeString ]];
    field_ = [[NSTextField alloc] initWithFrame:NSMakeRect(40, 180, 820, 28)];
    secure_ = [[NSSecureTextField alloc] initWithFrame:NSMakeRect(40, 120, 820, 28)];
    [area_ addSubview:source_];
    [area_ addSubview:target_];
    [area_ addSubview:field_];
    [area_ addSubview:secure_];
    window_.contentView = area_;
    // Centred on the main display, so that the agent's first position (the
    // display's centre) is inside it.
    const CGRect main = CGDisplayBounds(CGMainDisplayID());
    const CGFloat primaryHeight = NSScreen.screens.count ? NSScreen.screens[0].frame.size.height : main.size.height;
    const NSRect frame = window_.frame;
    homeOrigin_ = NSMakePoint(main.origin.x + (main.size.width - frame.size.width) / 2,
                              primaryHeight - main.origin.y - (main.size.height + frame.size.height) / 2);
    [window_ setFrameOrigin:homeOrigin_];
    [window_ makeKeyAndOrderFront:nil];
    std::mutex* mutex = &mutex_;
    std::vector<InputObservation>* events = &events_;
    monitor_ = [NSEvent addLocalMonitorForEventsMatchingMask:NSEventMaskAny
                                                     handler:^NSEvent* _Nullable(NSEvent* event) {
                                                       auto o = observe(event);
                                                       if (o) {
                                                         std::lock_guard<std::mutex> lock(*mutex);
                                                         events->push_back(*o);
                                                       }
                                                       return event;
                                                     }];
  }

  // One event as the window received it; none for kinds the cases do not
  // read (entered, exited, application events).
  static std::optional<InputObservation> observe(NSEvent* event) {
    CGEventRef cg = event.CGEvent;
    if (!cg) return std::nullopt;
    InputObservation o;
    o.type = static_cast<int>(event.type);
    o.sourcePid = CGEventGetIntegerValueField(cg, kSourcePid);
    o.flags = CGEventGetFlags(cg);
    switch (o.type) {
      case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 25: case 26: case 27: {
        o.kind = InputObservation::Kind::kMouse;
        const CGPoint p = CGEventGetLocation(cg);
        o.x = p.x;
        o.y = p.y;
        o.button = static_cast<int>(CGEventGetIntegerValueField(cg, kButtonNumber));
        if (o.type != 5 && o.type != 6 && o.type != 7 && o.type != 27)
          o.clickState = CGEventGetIntegerValueField(cg, kClickState);
        o.deltaX = CGEventGetIntegerValueField(cg, kDeltaX);
        o.deltaY = CGEventGetIntegerValueField(cg, kDeltaY);
        o.doubleDeltaX = event.deltaX;
        o.doubleDeltaY = event.deltaY;
        return o;
      }
      case 10: case 11:
        o.kind = InputObservation::Kind::kKey;
        o.keyCode = static_cast<int>(CGEventGetIntegerValueField(cg, kKeycode));
        o.keyDown = o.type == 10;
        o.isRepeat = CGEventGetIntegerValueField(cg, kAutorepeat) != 0;
        return o;
      case 12:
        o.kind = InputObservation::Kind::kKey;
        o.keyCode = static_cast<int>(CGEventGetIntegerValueField(cg, kKeycode));
        o.keyDown = (*o.flags & flagOfModifier(o.keyCode)) != 0;
        return o;
      case 22:
        o.kind = InputObservation::Kind::kScroll;
        o.wheel1 = CGEventGetIntegerValueField(cg, kPointAxis1);
        o.wheel2 = CGEventGetIntegerValueField(cg, kPointAxis2);
        o.lineDelta1 = CGEventGetIntegerValueField(cg, kLineAxis1);
        o.lineDelta2 = CGEventGetIntegerValueField(cg, kLineAxis2);
        o.continuous = CGEventGetIntegerValueField(cg, kContinuous) != 0;
        o.scrollPhase = static_cast<int>(CGEventGetIntegerValueField(cg, kScrollPhase));
        o.momentumPhase = static_cast<int>(CGEventGetIntegerValueField(cg, kMomentumPhase));
        return o;
      default: return std::nullopt;
    }
  }

  NSWindow* window_ = nil;
  OrbelixRecordingView* area_ = nil;
  OrbelixDragSource* source_ = nil;
  OrbelixDropTarget* target_ = nil;
  NSTextField* field_ = nil;
  NSSecureTextField* secure_ = nil;
  id monitor_ = nil;
  NSPoint homeOrigin_ = NSMakePoint(0, 0);
  NSPoint startOrigin_ = NSMakePoint(0, 0);
  CGPoint original_ = CGPointMake(0, 0);
  std::mutex mutex_;
  std::vector<InputObservation> events_;
};

}  // namespace

std::unique_ptr<InputRecorder> InputRecorder::Create() { return std::make_unique<RecordingWindow>(); }

}  // namespace orbelix::verify

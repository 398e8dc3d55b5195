// Our declarations of the AppKit types and calls that the verification kit's
// host application (verify/host/) and system facts use, each written from the
// signature in Apple's documentation (address beside it) with the first macOS
// version it gives, for the Linux-side check of Apple-target code. Only what
// the kit calls. Objective-C++ only.
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

#include "../orbelix_apple_availability.h"

#pragma clang assume_nonnull begin

// https://developer.apple.com/documentation/foundation/nsrect
typedef CGRect NSRect;
// https://developer.apple.com/documentation/foundation/1391329-nsmakerect
static inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return NSRect{{x, y}, {w, h}}; }

// https://developer.apple.com/documentation/appkit/nsscreen
ORBELIX_MACOS(10.0)
@interface NSScreen : NSObject
// The first is the primary screen: the one with the menu bar, origin (0, 0).
// https://developer.apple.com/documentation/appkit/nsscreen/screens
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
// In points.
// https://developer.apple.com/documentation/appkit/nsscreen/frame
@property(readonly) NSRect frame;
// https://developer.apple.com/documentation/appkit/nsscreen/backingscalefactor
@property(readonly) CGFloat backingScaleFactor ORBELIX_MACOS(10.7);
@end

// https://developer.apple.com/documentation/appkit/nsresponder
@interface NSResponder : NSObject
@end

// https://developer.apple.com/documentation/appkit/nsview
@interface NSView : NSResponder
// https://developer.apple.com/documentation/appkit/nsview/init(frame:)
- (instancetype)initWithFrame:(NSRect)frameRect;
// https://developer.apple.com/documentation/appkit/nsview/frame
@property NSRect frame;
// https://developer.apple.com/documentation/appkit/nsview/addsubview(_:)
- (void)addSubview:(NSView*)view;
@end

// https://developer.apple.com/documentation/appkit/nscontrol
@interface NSControl : NSView
// https://developer.apple.com/documentation/appkit/nscontrol/isenabled
@property(getter=isEnabled) BOOL enabled;
// https://developer.apple.com/documentation/appkit/nscontrol/stringvalue
@property(copy) NSString* stringValue;
@end

// https://developer.apple.com/documentation/appkit/nstextfield
@interface NSTextField : NSControl
// https://developer.apple.com/documentation/appkit/nstextfield/init(wrappinglabelwithstring:)
+ (instancetype)wrappingLabelWithString:(NSString*)stringValue ORBELIX_MACOS(10.12);
// https://developer.apple.com/documentation/appkit/nstextfield/init(labelwithstring:)
+ (instancetype)labelWithString:(NSString*)stringValue ORBELIX_MACOS(10.12);
@end

// https://developer.apple.com/documentation/appkit/nsbutton
@interface NSButton : NSControl
// https://developer.apple.com/documentation/appkit/nsbutton/init(title:target:action:)
+ (instancetype)buttonWithTitle:(NSString*)title target:(nullable id)target action:(nullable SEL)action
    ORBELIX_MACOS(10.12);
// https://developer.apple.com/documentation/appkit/nsbutton/title
@property(copy) NSString* title;
@end

// https://developer.apple.com/documentation/appkit/nsprogressindicator
@interface NSProgressIndicator : NSView
// https://developer.apple.com/documentation/appkit/nsprogressindicator/isindeterminate
@property(getter=isIndeterminate) BOOL indeterminate;
// https://developer.apple.com/documentation/appkit/nsprogressindicator/minvalue
@property double minValue;
// https://developer.apple.com/documentation/appkit/nsprogressindicator/maxvalue
@property double maxValue;
// https://developer.apple.com/documentation/appkit/nsprogressindicator/doublevalue
@property double doubleValue;
@end

// https://developer.apple.com/documentation/appkit/nswindow/stylemask-swift.struct
typedef NSUInteger NSWindowStyleMask;
enum : NSWindowStyleMask {
  NSWindowStyleMaskTitled = 1 << 0,
  NSWindowStyleMaskMiniaturizable = 1 << 2,
};
// https://developer.apple.com/documentation/appkit/nswindow/backingstoretype
typedef enum : NSUInteger { NSBackingStoreBuffered = 2 } NSBackingStoreType;

// https://developer.apple.com/documentation/appkit/nswindow
@interface NSWindow : NSResponder
// https://developer.apple.com/documentation/appkit/nswindow/init(contentrect:stylemask:backing:defer:)
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag;
// https://developer.apple.com/documentation/appkit/nswindow/title
@property(copy) NSString* title;
// https://developer.apple.com/documentation/appkit/nswindow/contentview
@property(strong, nullable) __kindof NSView* contentView;
// https://developer.apple.com/documentation/appkit/nswindow/isreleasedwhenclosed
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
// https://developer.apple.com/documentation/appkit/nswindow/center()
- (void)center;
// https://developer.apple.com/documentation/appkit/nswindow/makekeyandorderfront(_:)
- (void)makeKeyAndOrderFront:(nullable id)sender;
@end

@class NSApplication;

// https://developer.apple.com/documentation/appkit/nsapplication/terminatereply
typedef enum : NSUInteger { NSTerminateCancel = 0, NSTerminateNow = 1 } NSApplicationTerminateReply;
// https://developer.apple.com/documentation/appkit/nsapplication/activationpolicy-swift.enum
typedef enum : NSInteger { NSApplicationActivationPolicyRegular = 0 } NSApplicationActivationPolicy;

// https://developer.apple.com/documentation/appkit/nsapplicationdelegate
@protocol NSApplicationDelegate
@optional
// https://developer.apple.com/documentation/appkit/nsapplicationdelegate/applicationdidfinishlaunching(_:)
- (void)applicationDidFinishLaunching:(NSNotification*)notification;
// https://developer.apple.com/documentation/appkit/nsapplicationdelegate/applicationshouldterminate(_:)
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
@end

// https://developer.apple.com/documentation/appkit/nsapplication
@interface NSApplication : NSResponder
// https://developer.apple.com/documentation/appkit/nsapplication/shared
@property(class, readonly, strong) NSApplication* sharedApplication;
// https://developer.apple.com/documentation/appkit/nsapplication/delegate
@property(weak, nullable) id<NSApplicationDelegate> delegate;
// https://developer.apple.com/documentation/appkit/nsapplication/setactivationpolicy(_:)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/appkit/nsapplication/activate(ignoringotherapps:)
- (void)activateIgnoringOtherApps:(BOOL)flag
    __attribute__((availability(macos, introduced = 10.0, deprecated = 14.0)));
// https://developer.apple.com/documentation/appkit/nsapplication/activate()
- (void)activate ORBELIX_MACOS(14.0);
// https://developer.apple.com/documentation/appkit/nsapplication/run()
- (void)run;
@end

// https://developer.apple.com/documentation/appkit/nsapp
extern "C" NSApplication* _Null_unspecified NSApp;

// ---- The verification kit's recording window (verify/input_recorder_macos.mm) ----

// https://developer.apple.com/documentation/foundation/nspoint
typedef CGPoint NSPoint;
// https://developer.apple.com/documentation/foundation/1391309-nsmakepoint
static inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }

@class NSEvent, NSDraggingItem, NSDraggingSession;

// https://developer.apple.com/documentation/appkit/nsevent/eventtype
typedef NSUInteger NSEventType;
// https://developer.apple.com/documentation/appkit/nsevent/eventtypemask
typedef unsigned long long NSEventMask;
enum : NSEventMask { NSEventMaskAny = ~0ULL };

// https://developer.apple.com/documentation/appkit/nsevent
@interface NSEvent : NSObject
// https://developer.apple.com/documentation/appkit/nsevent/type
@property(readonly) NSEventType type;
// The event's CoreGraphics form, whose fields the window reads.
// https://developer.apple.com/documentation/appkit/nsevent/cgevent
@property(readonly, nullable) CGEventRef CGEvent ORBELIX_MACOS(10.5);
// https://developer.apple.com/documentation/appkit/nsevent/locationinwindow
@property(readonly) NSPoint locationInWindow;
// https://developer.apple.com/documentation/appkit/nsevent/deltax
@property(readonly) CGFloat deltaX;
// https://developer.apple.com/documentation/appkit/nsevent/deltay
@property(readonly) CGFloat deltaY;
// https://developer.apple.com/documentation/appkit/nsevent/doubleclickinterval
@property(class, readonly) NSTimeInterval doubleClickInterval ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/appkit/nsevent/ismousecoalescingenabled
@property(class, getter=isMouseCoalescingEnabled) BOOL mouseCoalescingEnabled ORBELIX_MACOS(10.5);
// https://developer.apple.com/documentation/appkit/nsevent/mouselocation
@property(class, readonly) NSPoint mouseLocation;
// https://developer.apple.com/documentation/appkit/nsevent/addlocalmonitorforevents(matching:handler:)
+ (nullable id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask
                                            handler:(NSEvent* _Nullable (^)(NSEvent* event))block ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/appkit/nsevent/removemonitor(_:)
+ (void)removeMonitor:(id)eventMonitor ORBELIX_MACOS(10.6);
@end

@interface NSResponder (OrbelixRecordingWindow)
// https://developer.apple.com/documentation/appkit/nsresponder/acceptsfirstresponder
@property(readonly) BOOL acceptsFirstResponder;
// https://developer.apple.com/documentation/appkit/nsresponder/mousedown(with:)
- (void)mouseDown:(NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsresponder/mousedragged(with:)
- (void)mouseDragged:(NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsresponder/keydown(with:)
- (void)keyDown:(NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsresponder/keyup(with:)
- (void)keyUp:(NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsresponder/flagschanged(with:)
- (void)flagsChanged:(NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsresponder/scrollwheel(with:)
- (void)scrollWheel:(NSEvent*)event;
@end

// https://developer.apple.com/documentation/appkit/nspasteboard/pasteboardtype
typedef NSString* NSPasteboardType;
// https://developer.apple.com/documentation/appkit/nspasteboard/pasteboardtype/string
extern "C" NSPasteboardType const NSPasteboardTypeString ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/appkit/nspasteboardwriting
@protocol NSPasteboardWriting
@end
// https://developer.apple.com/documentation/appkit/nspasteboarditem
ORBELIX_MACOS(10.6)
@interface NSPasteboardItem : NSObject <NSPasteboardWriting>
// https://developer.apple.com/documentation/appkit/nspasteboarditem/setstring(_:fortype:)
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)type;
@end

// https://developer.apple.com/documentation/appkit/nsdragoperation
typedef NSUInteger NSDragOperation;
enum : NSDragOperation { NSDragOperationCopy = 1 };
// https://developer.apple.com/documentation/appkit/nsdraggingcontext
typedef enum : NSInteger { NSDraggingContextOutsideApplication = 0, NSDraggingContextWithinApplication = 1 } NSDraggingContext;
// https://developer.apple.com/documentation/appkit/nsdraggingitem
ORBELIX_MACOS(10.7)
@interface NSDraggingItem : NSObject
// https://developer.apple.com/documentation/appkit/nsdraggingitem/init(pasteboardwriter:)
- (instancetype)initWithPasteboardWriter:(id<NSPasteboardWriting>)pasteboardWriter;
// https://developer.apple.com/documentation/appkit/nsdraggingitem/setdraggingframe(_:contents:)
- (void)setDraggingFrame:(NSRect)frame contents:(nullable id)contents;
@end
// https://developer.apple.com/documentation/appkit/nsdraggingsession
ORBELIX_MACOS(10.7)
@interface NSDraggingSession : NSObject
@end
// https://developer.apple.com/documentation/appkit/nsdraggingsource
@protocol NSDraggingSource
// https://developer.apple.com/documentation/appkit/nsdraggingsource/draggingsession(_:sourceoperationmaskfor:)
- (NSDragOperation)draggingSession:(NSDraggingSession*)session
    sourceOperationMaskForDraggingContext:(NSDraggingContext)context ORBELIX_MACOS(10.7);
@end
// https://developer.apple.com/documentation/appkit/nsdragginginfo
@protocol NSDraggingInfo
@end

@interface NSView (OrbelixRecordingWindow)
// https://developer.apple.com/documentation/appkit/nsview/bounds
@property NSRect bounds;
// https://developer.apple.com/documentation/appkit/nsview/convert(_:to:)-2xk4m
- (NSRect)convertRect:(NSRect)rect toView:(nullable NSView*)view;
// https://developer.apple.com/documentation/appkit/nsview/acceptsfirstmouse(for:)
- (BOOL)acceptsFirstMouse:(nullable NSEvent*)event;
// https://developer.apple.com/documentation/appkit/nsview/registerfordraggedtypes(_:)
- (void)registerForDraggedTypes:(NSArray<NSPasteboardType>*)newTypes;
// https://developer.apple.com/documentation/appkit/nsview/begindraggingsession(with:event:source:)
- (NSDraggingSession*)beginDraggingSessionWithItems:(NSArray<NSDraggingItem*>*)items
                                              event:(NSEvent*)event
                                             source:(id<NSDraggingSource>)source ORBELIX_MACOS(10.7);
@end

// https://developer.apple.com/documentation/appkit/nssecuretextfield
@interface NSSecureTextField : NSTextField
@end

@interface NSWindow (OrbelixRecordingWindow)
// https://developer.apple.com/documentation/appkit/nswindow/frame
@property(readonly) NSRect frame;
// https://developer.apple.com/documentation/appkit/nswindow/contentrect(forframerect:)
- (NSRect)contentRectForFrameRect:(NSRect)frameRect;
// https://developer.apple.com/documentation/appkit/nswindow/convertrecttoscreen(_:)
- (NSRect)convertRectToScreen:(NSRect)rect ORBELIX_MACOS(10.7);
// https://developer.apple.com/documentation/appkit/nswindow/iskeywindow
@property(getter=isKeyWindow, readonly) BOOL keyWindow;
// https://developer.apple.com/documentation/appkit/nswindow/acceptsmousemovedevents
@property BOOL acceptsMouseMovedEvents;
// https://developer.apple.com/documentation/appkit/nswindow/makefirstresponder(_:)
- (BOOL)makeFirstResponder:(nullable NSResponder*)responder;
// https://developer.apple.com/documentation/appkit/nswindow/setframeorigin(_:)
- (void)setFrameOrigin:(NSPoint)point;
// https://developer.apple.com/documentation/appkit/nswindow/windownumber
@property(readonly) NSInteger windowNumber;
// The topmost window at a point of the screen (AppKit's coordinates).
// https://developer.apple.com/documentation/appkit/nswindow/windownumber(at:belowwindowwithwindownumber:)
+ (NSInteger)windowNumberAtPoint:(NSPoint)point belowWindowWithWindowNumber:(NSInteger)windowNumber ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/appkit/nswindow/orderout(_:)
- (void)orderOut:(nullable id)sender;
@end

// https://developer.apple.com/documentation/appkit/nsrunningapplication
ORBELIX_MACOS(10.6)
@interface NSRunningApplication : NSObject
// https://developer.apple.com/documentation/appkit/nsrunningapplication/processidentifier
@property(readonly) pid_t processIdentifier;
@end
// https://developer.apple.com/documentation/appkit/nsworkspace
@interface NSWorkspace : NSObject
// https://developer.apple.com/documentation/appkit/nsworkspace/shared
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// https://developer.apple.com/documentation/appkit/nsworkspace/frontmostapplication
@property(readonly, strong, nullable) NSRunningApplication* frontmostApplication ORBELIX_MACOS(10.7);
@end

#pragma clang assume_nonnull end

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

#pragma clang assume_nonnull end

// Our declarations of the Foundation types and calls that the calendar
// helper's Objective-C++ files use, each written from the signature in
// Apple's documentation (address beside it), for the Linux-side check of
// Apple-target code. Only what the helper calls; extend it the same way when
// it calls more. Objective-C++ only.
#pragma once

#include "../orbelix_apple_availability.h"

#pragma clang assume_nonnull begin

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef bool BOOL;  // arm64: https://developer.apple.com/documentation/objectivec/bool
typedef double NSTimeInterval;  // https://developer.apple.com/documentation/foundation/timeinterval
#if !defined(YES)
#define YES __objc_yes
#define NO __objc_no
#endif
#if !defined(nil)
#define nil nullptr
#endif

// https://developer.apple.com/documentation/foundation/nsrange
typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;
// https://developer.apple.com/documentation/foundation/nsmaxrange(_:)
static inline NSUInteger NSMaxRange(NSRange range) { return range.location + range.length; }

// https://developer.apple.com/documentation/objectivec/nsobject
__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
- (instancetype)init;
@end

@class NSString;

// https://developer.apple.com/documentation/foundation/nsarray
@interface NSArray<__covariant ObjectType> : NSObject
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

// https://developer.apple.com/documentation/foundation/nsmutablearray
@interface NSMutableArray<ObjectType> : NSArray<ObjectType>
// https://developer.apple.com/documentation/foundation/nsmutablearray/arraywithcapacity:
+ (instancetype)arrayWithCapacity:(NSUInteger)numItems;
- (void)addObject:(ObjectType)anObject;
@end

// https://developer.apple.com/documentation/foundation/nsdata
@interface NSData : NSObject
@property(readonly) NSUInteger length;
@property(readonly, nullable) const void* bytes;
@end

// https://developer.apple.com/documentation/foundation/nsstring
typedef NSUInteger NSStringEncoding;
// https://developer.apple.com/documentation/foundation/nsutf8stringencoding
static const NSStringEncoding NSUTF8StringEncoding = 4;

@interface NSString : NSObject
@property(readonly) NSUInteger length;
// https://developer.apple.com/documentation/foundation/nsstring/init(bytes:length:encoding:)
- (nullable instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
// https://developer.apple.com/documentation/foundation/nsstring/data(using:allowlossyconversion:)
- (nullable NSData*)dataUsingEncoding:(NSStringEncoding)encoding allowLossyConversion:(BOOL)lossy;
// https://developer.apple.com/documentation/foundation/nsstring/rangeofcomposedcharactersequence(at:)
- (NSRange)rangeOfComposedCharacterSequenceAtIndex:(NSUInteger)index;
// https://developer.apple.com/documentation/swift/stringprotocol/decomposedstringwithcanonicalmapping (NFD)
@property(readonly, copy) NSString* decomposedStringWithCanonicalMapping;
// https://developer.apple.com/documentation/foundation/nsstring/isequal(to:)
- (BOOL)isEqualToString:(NSString*)aString;
@end

// https://developer.apple.com/documentation/foundation/nsdate
@interface NSDate : NSObject
// https://developer.apple.com/documentation/foundation/nsdate/datewithtimeintervalsince1970:
+ (instancetype)dateWithTimeIntervalSince1970:(NSTimeInterval)secs;
// https://developer.apple.com/documentation/foundation/nsdate/timeintervalsince1970
@property(readonly) NSTimeInterval timeIntervalSince1970;
// https://developer.apple.com/documentation/foundation/nsdate/datewithtimeintervalsincenow:
+ (instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

// https://developer.apple.com/documentation/foundation/runloop/mode
typedef NSString* NSRunLoopMode;
// https://developer.apple.com/documentation/foundation/runloop/mode/default
extern "C" NSRunLoopMode const NSDefaultRunLoopMode;

// https://developer.apple.com/documentation/foundation/runloop
@interface NSRunLoop : NSObject
// https://developer.apple.com/documentation/foundation/runloop/current
@property(class, readonly, strong) NSRunLoop* currentRunLoop;
// https://developer.apple.com/documentation/foundation/runloop/run(mode:before:)
// (NO at once when the loop has no input source or timer)
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate*)limitDate;
@end

// https://developer.apple.com/documentation/foundation/nsurl
@interface NSURL : NSObject
// https://developer.apple.com/documentation/foundation/nsurl/urlwithstring:
+ (nullable instancetype)URLWithString:(NSString*)URLString;
// https://developer.apple.com/documentation/foundation/nsurl/absolutestring
@property(nullable, readonly, copy) NSString* absoluteString;
@end

// https://developer.apple.com/documentation/foundation/nserror
@interface NSError : NSObject
@property(readonly, copy) NSString* domain;
@property(readonly) NSInteger code;
@end

// https://developer.apple.com/documentation/foundation/nsexception
@interface NSException : NSObject
@property(readonly, copy) NSString* name;
@property(nullable, readonly, copy) NSString* reason;
@end

// https://developer.apple.com/documentation/foundation/nspredicate
@interface NSPredicate : NSObject
@end

// ---- The verification kit's host application and system facts (verify/) ----

// https://developer.apple.com/documentation/foundation/operatingsystemversion
typedef struct {
  NSInteger majorVersion;
  NSInteger minorVersion;
  NSInteger patchVersion;
} NSOperatingSystemVersion;

// A 64-bit option set (NS_OPTIONS(uint64_t)).
// https://developer.apple.com/documentation/foundation/processinfo/activityoptions
typedef unsigned long long NSActivityOptions;
enum : NSActivityOptions {
  // https://developer.apple.com/documentation/foundation/processinfo/activityoptions/idlesystemsleepdisabled
  NSActivityIdleSystemSleepDisabled = 1ULL << 20,
  // "lengthy user-initiated work": no App Nap, no idle system sleep.
  // https://developer.apple.com/documentation/foundation/processinfo/activityoptions/userinitiated
  NSActivityUserInitiated = 0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled,
};

// https://developer.apple.com/documentation/foundation/processinfo
@interface NSProcessInfo : NSObject
// https://developer.apple.com/documentation/foundation/processinfo/processinfo
@property(class, readonly, strong) NSProcessInfo* processInfo;
// https://developer.apple.com/documentation/foundation/processinfo/operatingsystemversion
@property(readonly) NSOperatingSystemVersion operatingSystemVersion ORBELIX_MACOS(10.10);
// https://developer.apple.com/documentation/foundation/processinfo/beginactivity(options:reason:)
- (id)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason ORBELIX_MACOS(10.9);
@end

// https://developer.apple.com/documentation/foundation/bundle
@interface NSBundle : NSObject
// https://developer.apple.com/documentation/foundation/bundle/main
@property(class, readonly, strong) NSBundle* mainBundle;
// https://developer.apple.com/documentation/foundation/bundle/bundlepath
@property(readonly, copy) NSString* bundlePath;
@end

// https://developer.apple.com/documentation/foundation/nsnotification
@interface NSNotification : NSObject
@end

// https://developer.apple.com/documentation/foundation/timer
@interface NSTimer : NSObject
// https://developer.apple.com/documentation/foundation/timer/scheduledtimer(withtimeinterval:repeats:block:)
+ (NSTimer*)scheduledTimerWithTimeInterval:(NSTimeInterval)interval
                                   repeats:(BOOL)repeats
                                     block:(void (^)(NSTimer* timer))block
    ORBELIX_MACOS(10.12);
// https://developer.apple.com/documentation/foundation/timer/invalidate()
- (void)invalidate;
@end

// https://developer.apple.com/documentation/foundation/thread
@interface NSThread : NSObject
// https://developer.apple.com/documentation/foundation/thread/ismainthread-swift.type.property
@property(class, readonly) BOOL isMainThread;
@end

// ---- The verification kit's recording window (verify/input_recorder_macos.mm) ----

// Subscripts and literals of arrays.
// https://developer.apple.com/documentation/foundation/nsarray/objectatindexedsubscript(_:)
@interface NSArray <ObjectType>(OrbelixRecordingWindow)
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx ORBELIX_MACOS(10.8);
// https://developer.apple.com/documentation/foundation/nsarray/init(objects:count:)
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@end

// https://developer.apple.com/documentation/foundation/nsstring/utf8string
@interface NSString (OrbelixRecordingWindow)
@property(nullable, readonly) const char* UTF8String;
@end

// https://developer.apple.com/documentation/foundation/nsnumber
@interface NSNumber : NSObject
// https://developer.apple.com/documentation/foundation/nsnumber/boolvalue
@property(readonly) BOOL boolValue;
@end

// https://developer.apple.com/documentation/foundation/userdefaults
@interface NSUserDefaults : NSObject
// https://developer.apple.com/documentation/foundation/userdefaults/standard
@property(class, readonly, strong) NSUserDefaults* standardUserDefaults;
// https://developer.apple.com/documentation/foundation/userdefaults/object(forkey:)
- (nullable id)objectForKey:(NSString*)defaultName;
@end

#pragma clang assume_nonnull end

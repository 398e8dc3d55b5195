// Our declarations of the CoreFoundation types and calls that the helpers
// use, each written from the signature in Apple's documentation (address
// beside it), for the Linux-side check of Apple-target code and for the
// host-compiled adapter tests. Only what the helpers call; extend it the same
// way when they call more. C++ and Objective-C++ only.
#pragma once

#include <stdint.h>

#include "../orbelix_apple_availability.h"

extern "C" {

// https://developer.apple.com/documentation/corefoundation/boolean
typedef unsigned char Boolean;
// https://developer.apple.com/documentation/corefoundation/cfindex
typedef long CFIndex;
// https://developer.apple.com/documentation/corefoundation/cftyperef
typedef const void* CFTypeRef;
// https://developer.apple.com/documentation/corefoundation/cfallocator
typedef const struct __CFAllocator* CFAllocatorRef;
// https://developer.apple.com/documentation/corefoundation/cfstring
typedef const struct __CFString* CFStringRef;
// https://developer.apple.com/documentation/corefoundation/cfboolean
typedef const struct __CFBoolean* CFBooleanRef;
// https://developer.apple.com/documentation/corefoundation/cfdictionary
typedef const struct __CFDictionary* CFDictionaryRef;
// Passed only as NULL by the helpers, so left incomplete here.
// https://developer.apple.com/documentation/corefoundation/cfdictionarykeycallbacks
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
// https://developer.apple.com/documentation/corefoundation/cfdictionaryvaluecallbacks
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;

// https://developer.apple.com/documentation/corefoundation/cftypeid
typedef unsigned long CFTypeID;
// https://developer.apple.com/documentation/corefoundation/cfpropertylist
typedef CFTypeRef CFPropertyListRef;
// https://developer.apple.com/documentation/corefoundation/cfnumber
typedef const struct __CFNumber* CFNumberRef;
// https://developer.apple.com/documentation/corefoundation/cfnumbertype
enum CFNumberType : CFIndex {
  kCFNumberDoubleType = 13,
};
// https://developer.apple.com/documentation/corefoundation/cfstringencoding
typedef uint32_t CFStringEncoding;
// https://developer.apple.com/documentation/corefoundation/cfstringbuiltinencodings
enum CFStringBuiltInEncodings : CFStringEncoding {
  kCFStringEncodingUTF8 = 0x08000100,
};

// https://developer.apple.com/documentation/corefoundation/kcfallocatordefault
extern const CFAllocatorRef kCFAllocatorDefault;
// https://developer.apple.com/documentation/corefoundation/kcfbooleantrue
extern const CFBooleanRef kCFBooleanTrue;

// https://developer.apple.com/documentation/corefoundation/cfdictionarycreate(_:_:_:_:_:_:)
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
// https://developer.apple.com/documentation/corefoundation/cfrelease
void CFRelease(CFTypeRef cf);
// https://developer.apple.com/documentation/corefoundation/cfgettypeid(_:)
CFTypeID CFGetTypeID(CFTypeRef cf) ORBELIX_MACOS(10.0);

// https://developer.apple.com/documentation/corefoundation/cfstringcreatewithcstring(_:_:_:)
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding)
    ORBELIX_MACOS(10.0);

// https://developer.apple.com/documentation/corefoundation/cfnumbergettypeid()
CFTypeID CFNumberGetTypeID(void) ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/corefoundation/cfnumbergetvalue(_:_:_:)
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) ORBELIX_MACOS(10.0);

// https://developer.apple.com/documentation/corefoundation/kcfpreferencesanyapplication
extern const CFStringRef kCFPreferencesAnyApplication ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/corefoundation/kcfpreferencescurrentuser
extern const CFStringRef kCFPreferencesCurrentUser ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/corefoundation/kcfpreferencesanyhost
extern const CFStringRef kCFPreferencesAnyHost ORBELIX_MACOS(10.0);
// https://developer.apple.com/documentation/corefoundation/cfpreferencescopyvalue(_:_:_:_:)
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName) ORBELIX_MACOS(10.0);

}  // extern "C"

// Our declarations of the Carbon (HIToolbox) calls that the helpers use,
// written from Apple's documentation (address beside each), with the first
// macOS version it gives. Only the keyboard type: which physical arrangement
// of keys (ANSI, ISO, JIS) the keyboard used last has. C++ and Objective-C++
// only.
#pragma once

#include "../orbelix_apple_availability.h"

extern "C" {

// The integer types of Apple's MacTypes, as the calls below use them.
typedef unsigned char UInt8;
typedef signed short SInt16;
typedef unsigned int UInt32;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

// The physical keyboard layout types: four-character codes, written here as
// the numbers of their characters ('ANSI', 'ISO ', 'JIS ', '????').
// http://developer.apple.com/documentation/Carbon/Reference/KeyboardLayoutServices/Reference/reference.html
// ("Physical Keyboard Layout Types")
typedef OSType PhysicalKeyboardLayoutType;
enum : PhysicalKeyboardLayoutType {
  kKeyboardJIS = 0x4A495320,
  kKeyboardANSI = 0x414E5349,
  kKeyboardISO = 0x49534F20,
  kKeyboardUnknown = 0x3F3F3F3F,
};

// The keyboard type ID of the keyboard used last (Event Manager).
// https://developer.apple.com/legacy/library/documentation/Carbon/Reference/Event_Manager/index.html
UInt8 LMGetKbdType(void) ORBELIX_MACOS(10.0);
// The physical layout type of a keyboard type ID, as LMGetKbdType gives it.
// http://developer.apple.com/documentation/Carbon/Reference/KeyboardLayoutServices/Reference/reference.html
PhysicalKeyboardLayoutType KBGetLayoutType(SInt16 iKeyboardType) ORBELIX_MACOS(10.0);

}  // extern "C"

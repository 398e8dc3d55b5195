// Our declarations of the Carbon (HIToolbox) calls that the helpers use,
// written from their documented signatures, for the Linux-side check of
// Apple-target code. C++ and Objective-C++ only.
//
// Apple's current online reference has no page for these two; they are
// documented in HIToolbox's Keyboards.h and Events.h (the Carbon umbrella
// header brings both), and called this way by every public project that
// tells ISO keyboards from ANSI ones. Their first macOS version is not
// confirmed by a reference page: the one given is Carbon's of Mac OS X.
#pragma once

#include <stdint.h>

#include "../orbelix_apple_availability.h"

extern "C" {

// ---- The verification kit's system facts (verify/system_info_macos.mm) ----

// The physical layout of a keyboard type: a four-character code.
typedef uint32_t PhysicalKeyboardLayoutType;
enum : PhysicalKeyboardLayoutType {
  kKeyboardJIS = 0x4A495320,      // 'JIS '
  kKeyboardANSI = 0x414E5349,     // 'ANSI'
  kKeyboardISO = 0x49534F20,      // 'ISO '
  kKeyboardUnknown = 0x3F3F3F3F,  // '????'
};
// The keyboard type of the keyboard last used (Events.h).
uint8_t LMGetKbdType(void) ORBELIX_MACOS(10.0);
// The physical layout of a keyboard type (Keyboards.h).
PhysicalKeyboardLayoutType KBGetLayoutType(int16_t iKeyboardType) ORBELIX_MACOS(10.2);

}  // extern "C"

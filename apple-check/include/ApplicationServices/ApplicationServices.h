// Our declarations of the Accessibility (ApplicationServices) calls that the
// helpers use, written from Apple's documentation (address beside each).
// Like the real umbrella header it brings CoreFoundation and CoreGraphics.
// C++ and Objective-C++ only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "../orbelix_apple_availability.h"

extern "C" {

// https://developer.apple.com/documentation/applicationservices/kaxtrustedcheckoptionprompt
extern const CFStringRef kAXTrustedCheckOptionPrompt ORBELIX_MACOS(10.9);
// https://developer.apple.com/documentation/applicationservices/axisprocesstrustedwithoptions(_:)
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) ORBELIX_MACOS(10.9);

}  // extern "C"

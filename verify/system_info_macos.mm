// The Mac's facts for the report: the system's version (NSProcessInfo) and
// build (kern.osversion), the hardware model (hw.model), whether the machine
// is Apple silicon (hw.optional.arm64, which a process under Rosetta also
// reads as 1), the keyboard type the input agent's key codes depend on
// (ISO keyboards swap two virtual key codes), and the displays. Nothing
// here names the user.

#import <AppKit/AppKit.h>
#import <Carbon/Carbon.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <sys/sysctl.h>

#include <cstdio>
#include <cstring>

#include "system_info.h"

namespace orbelix::verify {
namespace {

// A string value of sysctl, or "unknown".
std::string sysctlText(const char* name) {
  char buffer[256] = {};
  size_t size = sizeof buffer;
  if (sysctlbyname(name, buffer, &size, nullptr, 0) != 0 || size == 0) return "unknown";
  return std::string(buffer, strnlen(buffer, size));
}

bool sysctlFlag(const char* name) {
  int value = 0;
  size_t size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value == 1;
}

std::string keyboardType() {
  switch (KBGetLayoutType(static_cast<int16_t>(LMGetKbdType()))) {
    case kKeyboardANSI: return "ANSI";
    case kKeyboardISO: return "ISO";
    case kKeyboardJIS: return "JIS";
    default: return "unknown";
  }
}

// "1470x956 pt, scale 2, main". The first screen is the primary one (menu
// bar, origin 0,0: what CGMainDisplayID and the input agent call main);
// NSScreen.mainScreen is the one with the key window, which is not meant.
std::vector<std::string> displays() {
  std::vector<std::string> out;
  @autoreleasepool {
    NSArray<NSScreen*>* screens = NSScreen.screens;
    for (NSUInteger i = 0, n = screens.count; i < n; ++i) {
      NSScreen* screen = [screens objectAtIndex:i];
      char line[96];
      std::snprintf(line, sizeof line, "%gx%g pt, scale %g%s", screen.frame.size.width, screen.frame.size.height,
                    screen.backingScaleFactor, i == 0 ? ", main" : "");
      out.push_back(line);
    }
  }
  return out;
}

struct MacSystemInfo : SystemInfo {
  SystemFacts facts() override {
    SystemFacts f;
    NSOperatingSystemVersion v = NSProcessInfo.processInfo.operatingSystemVersion;
    f.osVersion = "macOS " + std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion);
    if (v.patchVersion != 0) f.osVersion += "." + std::to_string(v.patchVersion);
    f.osBuild = sysctlText("kern.osversion");
    f.hardwareModel = sysctlText("hw.model");
    f.appleSilicon = sysctlFlag("hw.optional.arm64");
    // AppKit's screens and the keyboard's low-memory value are read on the
    // main thread; the kit's cases run on another one, while the main
    // thread runs the application.
    __block std::string keyboard;
    __block std::vector<std::string> screens;
    dispatch_block_t onMain = ^{
      keyboard = keyboardType();
      screens = displays();
    };
    if (NSThread.isMainThread) {
      onMain();
    } else {
      dispatch_sync(dispatch_get_main_queue(), onMain);
    }
    f.keyboardType = keyboard;
    f.displays = screens;
    return f;
  }
};

}  // namespace

std::unique_ptr<SystemInfo> SystemInfo::Create() { return std::make_unique<MacSystemInfo>(); }

}  // namespace orbelix::verify

// The stand-ins' facts: the kernel's name and release for the system, and
// the stand-in values of docs/stand-ins.md for what only a Mac has.
#include <sys/utsname.h>

#include <cstdlib>

#include "system_info.h"

namespace orbelix::verify {
namespace {

struct StandinSystemInfo : SystemInfo {
  SystemFacts facts() override {
    SystemFacts f;
    struct utsname name {};
    if (uname(&name) == 0) {
      f.osVersion = std::string(name.sysname) + " " + name.release;
      f.hardwareModel = std::string("stand-ins (") + name.machine + ")";
    } else {
      f.osVersion = "unknown";
      f.hardwareModel = "stand-ins";
    }
    f.osBuild = "stand-ins";
    f.keyboardType = "stand-ins (none)";
    // The input stand-in's main display (ORBELIX_INPUT_DISPLAY, else its default).
    const char* display = std::getenv("ORBELIX_INPUT_DISPLAY");
    f.displays.push_back(std::string("stand-in display ") + (display && *display ? display : "0,0,1920,1080") +
                         ", main");
    f.appleSilicon = false;
    return f;
  }
};

}  // namespace

std::unique_ptr<SystemInfo> SystemInfo::Create() { return std::make_unique<StandinSystemInfo>(); }

}  // namespace orbelix::verify

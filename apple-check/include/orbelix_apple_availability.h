// The availability annotation used by our declarations of Apple calls: on a
// clang that knows it, the call is marked with the first macOS version that
// has it (as Apple's documentation gives it), so a call that the deployment
// target does not have is refused. Elsewhere (the host-compiled adapter
// tests built with g++) it is empty.
#pragma once

#if defined(__has_attribute)
#if __has_attribute(availability)
#define ORBELIX_MACOS(version) __attribute__((availability(macos, introduced = version)))
#endif
#endif
#ifndef ORBELIX_MACOS
#define ORBELIX_MACOS(version)
#endif

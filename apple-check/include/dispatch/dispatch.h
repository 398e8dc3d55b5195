// Our declarations of the Grand Central Dispatch calls that the verification
// kit (verify/) uses to reach the main thread, each written from Apple's
// documentation (address beside it), for the Linux-side check of
// Apple-target code. Only what the kit calls. C++ and Objective-C++ only.
#pragma once

#include "../orbelix_apple_availability.h"

extern "C" {

// https://developer.apple.com/documentation/dispatch/dispatch_queue_t
typedef struct dispatch_queue_s* dispatch_queue_t;
// https://developer.apple.com/documentation/dispatch/dispatch_block_t
typedef void (^dispatch_block_t)(void);

// The serial queue of the main thread (a macro over a global in the SDK; a
// call here, with the same type).
// https://developer.apple.com/documentation/dispatch/1452921-dispatch_get_main_queue
dispatch_queue_t dispatch_get_main_queue(void) ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/dispatch/1453057-dispatch_async
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) ORBELIX_MACOS(10.6);
// https://developer.apple.com/documentation/dispatch/1452870-dispatch_sync
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) ORBELIX_MACOS(10.6);

}  // extern "C"

// What Apple's C library declares and glibc's headers (which stand in for it
// in the Apple-target check) lack, for the names our code uses. Included
// before every checked file. Values are placeholders: the check only
// compiles, and each name is Apple's documented one.
#pragma once

// macOS 10.12 and later, clock_gettime(3): the uptime clock, which does not
// count while the machine sleeps. Named in Apple's clock_gettime(3) manual
// page (Libc, gen/clock_gettime.3).
#ifndef CLOCK_UPTIME_RAW
#define CLOCK_UPTIME_RAW 0x7ff00001
#endif

// fcntl(2) on macOS: flush the drive's own cache too.
#ifndef F_FULLFSYNC
#define F_FULLFSYNC 0x7ff00002
#endif

// grantpt(3) on macOS: the pseudo-terminal calls, which Apple's <stdlib.h>
// declares whatever the feature macros, and glibc's only when X/Open is
// asked for.
// https://developer.apple.com/library/mac/documentation/System/Conceptual/ManPages_iPhoneOS/man3/grantpt.3.html
#ifdef __cplusplus
extern "C" {
#endif
int posix_openpt(int oflag);
int grantpt(int fildes);
int unlockpt(int fildes);
char* ptsname(int fildes);
#ifdef __cplusplus
}
#endif

// And the reverse: what glibc declares whatever the feature macros and
// Apple's C library lacks. Declared first here as unavailable, so that a
// call to one fails the check as it would fail the build on a Mac.
#include <sys/types.h>
#ifdef __cplusplus
extern "C" {
#endif
ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
    __attribute__((unavailable("not in Apple's C library: use getentropy")));
#ifdef __cplusplus
}
#endif

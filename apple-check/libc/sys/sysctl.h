// sysctlbyname(3), which Apple's <sys/sysctl.h> declares and the glibc
// headers standing in for Apple's C library no longer have. The kit reads
// kern.osversion, hw.model and hw.optional.arm64 with it.
// https://developer.apple.com/library/archive/documentation/System/Conceptual/ManPages_iPhoneOS/man3/sysctlbyname.3.html
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
#ifdef __cplusplus
}
#endif

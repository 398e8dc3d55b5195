// Included once, by a program's main.cpp: its information property list,
// embedded in the executable. Apple's linker places it with -sectcreate
// (orbelix_info_plist in cmake/orbelix.cmake); elsewhere it goes into an ELF
// section of the same name, so that it can be dumped and checked; "R" keeps
// it when unused sections are dropped at link time.
#pragma once

#if defined(ORBELIX_INFO_PLIST) && !defined(__APPLE__)
__asm__(".pushsection __info_plist,\"aR\",@progbits\n"
        ".incbin \"" ORBELIX_INFO_PLIST "\"\n"
        ".popsection\n");
#endif

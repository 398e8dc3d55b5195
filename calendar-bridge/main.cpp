#include "entry.h"

// The information property list travels inside the executable. Apple's linker
// places it with -sectcreate; elsewhere it goes into an ELF section of the
// same name, so that it can be dumped and checked; "R" keeps it when unused
// sections are dropped at link time.
#if defined(ORBELIX_INFO_PLIST) && !defined(__APPLE__)
__asm__(".pushsection __info_plist,\"aR\",@progbits\n"
        ".incbin \"" ORBELIX_INFO_PLIST "\"\n"
        ".popsection\n");
#endif

int main(int argc, char** argv) { return orbelix::calendar::CalendarHelper::main(argc, argv); }

#include "entry.h"
#include "info_plist_section.h"

int main(int argc, char** argv) { return orbelix::calendar::CalendarHelper::main(argc, argv); }

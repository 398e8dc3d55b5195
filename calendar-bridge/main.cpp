#include "entry.h"

int main(int argc, char** argv) { return orbelix::calendar::CalendarHelper::main(argc, argv); }

#include "entry.h"

namespace orbelix::calendar {

// Placeholder until the process frame lands.
int CalendarHelper::main(int, char**) { return 1; }

}  // namespace orbelix::calendar

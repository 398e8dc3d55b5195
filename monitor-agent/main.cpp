#include "run_loop.h"

int main() { return orbelix::monitor::runMonitorAgent(); }

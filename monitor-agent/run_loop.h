// The life of a monitor-agent process: handshake, READY, the stdin watcher,
// one demonstration event per poll interval, and STOPPED once the watcher
// has seen a stop request or the end of standard input.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "monitor_event.h"
#include "stop_flag.h"

namespace orbelix::monitor {

// ORBELIX_MONITOR_POLL_MS: an optional "+" and decimal digits that fit in 64
// bits, clamped to 250..60000; 2000 when unset or anything else.
std::chrono::milliseconds pollIntervalFromEnv();
// The same rule for a given value (nullptr: unset).
std::chrono::milliseconds pollIntervalFrom(const char* value);

// The event of the demonstration cycle for a tick (tick modulo 6 picks it).
MonitorEvent demoEvent(std::uint32_t tick);

// Sleeps for one slice of at most 100 ms, or less once the flag is set.
using SliceSleep = std::function<void(std::chrono::milliseconds slice)>;

// Waits for the interval in slices of at most 100 ms, looking at the flag
// before each, and returns as soon as it is seen set.
void waitInterruptible(std::chrono::milliseconds interval, const StopFlag& flag);
void waitInterruptible(std::chrono::milliseconds interval, const StopFlag& flag,
                       const SliceSleep& sleep);

// The whole process; returns its exit status.
int runMonitorAgent();

}  // namespace orbelix::monitor

#!/usr/bin/env bash
# Runs the fault sweep of calendar-bridge's writing requests against the
# release build (build/), SWEEP_JOBS (default: the number of cores) runs at a
# time. Every file and store system call of "create", "appendNotes",
# "configure" and "status", and each write of their reply to standard output,
# is failed and killed at, one at a time; prints the table of outcomes and
# fails on any broken guarantee.
set -euo pipefail
cd "$(dirname "$0")/.."
build/fault-sweep/calendar_fault_sweep build/bin/calendar-bridge -j "${SWEEP_JOBS:-$(nproc)}"

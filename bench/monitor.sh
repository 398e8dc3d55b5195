#!/usr/bin/env bash
# monitor-agent against the floor of any agent (a C program that reads the
# handshake line and writes one line): spawn-to-READY, STOP-to-STOPPED at a
# 60000 ms poll interval, and peak RSS, as medians over many interleaved runs
# with their ratios. Expects the release build in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${BENCH_RUNS:-200}
agent=build/bin/monitor-agent
[ -x "$agent" ] || { echo "bench/monitor.sh: build $agent first (cmake --build --preset default)" >&2; exit 1; }
out=bench/out/monitor
mkdir -p "$out"
cc -O2 -Wall -Wextra -o "$out/floor" bench/monitor/floor.c
cc -O2 -Wall -Wextra -o "$out/driver" bench/monitor/driver.c
"$out/driver" "$runs" "$agent" "$out/floor"

#!/usr/bin/env bash
# input-agent against the floor (a minimal C line-echo child, built here):
# the round trip of one refused command, and CPU time and peak RSS for 600
# accepted MOVE commands. Expects the release build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
agent=build/bin/input-agent
[ -x "$agent" ] || { echo "input: build the default preset first" >&2; exit 1; }
out=bench/out/input
mkdir -p "$out"
cc -O2 -o "$out/floor" bench/input/floor.c
cc -O2 -o "$out/driver" bench/input/driver.c

events=$(mktemp -d)
trap 'rm -rf "$events"' EXIT
export ORBELIX_INPUT_EVENTS="$events/events.log" ORBELIX_INPUT_DISPLAY=0,0,1920,1080
unset ORBELIX_INPUT_TRUSTED ORBELIX_INPUT_POST_ALLOWED ORBELIX_INPUT_KEYBOARD ORBELIX_INPUT_EVENT_LIMIT

# Driver and child share one CPU: a pipe round trip between two cores
# depends on where the scheduler puts them, which swamps the difference
# being measured on a shared machine.
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(( $(getconf _NPROCESSORS_ONLN) - 1 ))"); fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# 10 processes of each, 500 round trips in each: under 600 lines per second.
read -r rtt_agent rtt_floor < <(${pin[@]+"${pin[@]}"} "$out/driver" rtt "$agent" "$out/floor" 10 500)
echo "refused command round trip, median of 5000: input-agent ${rtt_agent} ns," \
     "floor ${rtt_floor} ns, ratio $(ratio "$rtt_agent" "$rtt_floor") (target <= 1.30)"

read -r cpu_agent rss_agent cpu_floor rss_floor < <(${pin[@]+"${pin[@]}"} "$out/driver" moves "$agent" "$out/floor" 41)
echo "600 MOVE commands, median of 41 runs: input-agent CPU ${cpu_agent} us, peak RSS ${rss_agent} KiB;" \
     "floor CPU ${cpu_floor} us, peak RSS ${rss_floor} KiB; ratios CPU $(ratio "$cpu_agent" "$cpu_floor")," \
     "RSS $(ratio "$rss_agent" "$rss_floor")"

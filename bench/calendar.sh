#!/usr/bin/env bash
# calendar-bridge start-up cost: one "status" and one "list" request, each a
# fresh process, against a floor program (a minimal C program that reads its
# standard input and writes a fixed reply). Prints the median wall time and
# peak RSS of each and their ratios to the floor, all measured in this run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${BENCH_RUNS:-300}
bridge=${CALENDAR_BRIDGE:-build/bin/calendar-bridge}  # another build may be compared

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
  char buffer[4096];
  while (read(0, buffer, sizeof buffer) > 0) {}
  static const char reply[] = "{\"data\":{\"authorized\":true,\"configured\":true},\"ok\":true}";
  return write(1, reply, sizeof reply - 1) < 0;
}
C

# bench/calendar/measure.c: median wall time and peak RSS of fresh processes.
cc -O2 -o "$work/floor" "$work/floor.c"
cc -O2 -o "$work/measure" bench/calendar/measure.c

export ORBELIX_CALENDAR_DB=$work/calendar.db
printf '{"action":"status"}' >"$work/status.json"
printf '{"action":"list"}' >"$work/list.json"
# A granted store with the seeded calendar and a stored selection.
printf '{"action":"authorize"}' | "$bridge" "$work/binding" >/dev/null
printf '{"action":"configure","calendarIds":["%s"],"sourceId":"%s"}' \
  "$(sqlite3 "$ORBELIX_CALENDAR_DB" 'SELECT id FROM calendars ORDER BY position LIMIT 1')" \
  "$(sqlite3 "$ORBELIX_CALENDAR_DB" 'SELECT id FROM sources ORDER BY position LIMIT 1')" |
  "$bridge" "$work/binding" >/dev/null

{
  read -r floor_us floor_kb
  read -r status_us status_kb
  read -r list_us list_kb
} < <("$work/measure" "$runs" "$work/status.json" "$work/floor" \
        -- "$work/status.json" "$bridge" "$work/binding" \
        -- "$work/list.json" "$bridge" "$work/binding")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-8s %10s %8s %10s %8s\n' request "wall(us)" ratio "rss(KiB)" ratio
printf '%-8s %10d %8s %10d %8s\n' floor "$floor_us" 1.00 "$floor_kb" 1.00
printf '%-8s %10d %8s %10d %8s\n' status "$status_us" "$(ratio "$status_us" "$floor_us")" "$status_kb" \
  "$(ratio "$status_kb" "$floor_kb")"
printf '%-8s %10d %8s %10d %8s\n' list "$list_us" "$(ratio "$list_us" "$floor_us")" "$list_kb" \
  "$(ratio "$list_kb" "$floor_kb")"
printf '(medians of %d runs each)\n' "$runs"

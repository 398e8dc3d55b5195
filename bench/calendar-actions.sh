#!/usr/bin/env bash
# calendar-bridge "create" and repeated "create" against the SQLite stand-in
# store, each a fresh process as the desktop application runs them, as median
# wall time and median peak RSS. "status" (no calendar work at all) is the
# floor measured in the same run; the figures that matter are the ratios to
# it. The store holds 50,000 events over 100 days, 10,000 of them busy.
#   create: a new appointment in a free slot (a new command id each run)
#   repeated create: the same command again, answered from its receipt
# (The snapshot has a floor of its own: bench/snapshot.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."

bridge=${CALENDAR_BRIDGE:-build/bin/calendar-bridge}  # another build may be compared
runs=${BENCH_RUNS:-21}
[ -x "$bridge" ] || { echo "calendar-actions: $bridge not built" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "calendar-actions: needs sqlite3 (scripts/setup.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ 2>/dev/null || date -u -r "$1" +%Y-%m-%dT%H:%M:%SZ; }
. bench/calendar/stores.sh

range_start=1735689600  # 2025-01-01, 100 days
# Every 172.8 s over the range; every fifth busy, the others cancelled or
# free.
setup b
seed b 50000 10000 "SELECT i, ${range_start}000 + i * 172800,
         CASE WHEN i % 5 = 1 THEN 3 ELSE 0 END, CASE WHEN i % 5 IN (2, 3, 4) THEN 1 ELSE 0 END
       FROM n"
export ORBELIX_CALENDAR_DB=$tmp/b.db
binding=$tmp/b
printf '{"action":"status"}' >"$tmp/status.json"

# Creates go into one-hour slots two hours apart, far from the seeded range:
# create-N.json for round N (a new command each), repeated.json for the one
# command created beforehand.
future=$(( ($(date +%s) / 3600 + 24 * 30) * 3600 ))
create_request() {  # slot file
  local start=$((future + $1 * 7200))
  printf '{"action":"create","id":"%08x-0000-4000-8000-%012x","fingerprint":"fp","start":"%s","end":"%s","title":"Интервью"}' \
    "$1" "$1" "$(iso $start)" "$(iso $((start + 3600)))" >"$2"
}
for ((i = 0; i < runs; i++)); do create_request "$i" "$tmp/create-$i.json"; done
create_request "$runs" "$tmp/repeated.json"
"$bridge" "$binding" <"$tmp/repeated.json" | grep -q '"ok":true' || { echo "calendar-actions: first create failed" >&2; exit 1; }

# bench/calendar/measure.c: median wall time and peak RSS of fresh processes.
cc -O2 -o "$tmp/measure" bench/calendar/measure.c

# shellcheck disable=SC2034 # read by report() through their names
{
  read -r status_wall status_rss
  read -r create_wall create_rss
  read -r repeated_wall repeated_rss
} < <("$tmp/measure" "$runs" "$tmp/status.json" "$bridge" "$binding" \
        -- "$tmp/create-%d.json" "$bridge" "$binding" \
        -- "$tmp/repeated.json" "$bridge" "$binding")

created=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT count(*) FROM events WHERE url IS NOT NULL")
[ "$created" = $((runs + 1)) ] || { echo "calendar-actions: $created appointments, expected $((runs + 1))" >&2; exit 1; }

report() {  # name label target
  local wall rss
  wall=$(eval echo "\$${1}_wall"); rss=$(eval echo "\$${1}_rss")
  awk -v n="$2" -v w="$wall" -v r="$rss" -v bw="$status_wall" -v br="$status_rss" -v t="$3" 'BEGIN {
    ratio = w / bw
    verdict = (t == "") ? "" : (ratio <= t ? sprintf("  (target <= %.1fx: met)", t) : sprintf("  (target <= %.1fx: MISSED)", t))
    printf "%-16s wall %8.2f ms  %5.2fx   peak RSS %7d KiB  %5.2fx%s\n", n, w / 1000, ratio, r, r / br, verdict
  }'
}
echo "calendar-bridge, medians of $runs fresh processes each; ratios against \"status\""
report status status ""
report create "create" ""
report repeated "repeated create" 1.5

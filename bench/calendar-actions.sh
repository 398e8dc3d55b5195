#!/usr/bin/env bash
# calendar-bridge "snapshot", "create" and repeated "create" against the
# SQLite stand-in store, each a fresh process as the desktop application runs
# them, as median wall time and median peak RSS. "status" (no calendar work
# at all) is the floor measured in the same run; the figures that matter are
# the ratios to it.
#   snapshot: 100 days holding 50,000 events, 10,000 of them busy
#   create: a new appointment in a free slot (a new command id each run)
#   repeated create: the same command again, answered from its receipt
set -euo pipefail
cd "$(dirname "$0")/.."

bridge=build/bin/calendar-bridge
reps=${BENCH_REPS:-21}
[ -x "$bridge" ] || { echo "calendar-actions: $bridge not built" >&2; exit 1; }
command -v sqlite3 >/dev/null && [ -x /usr/bin/time ] || { echo "calendar-actions: needs sqlite3 and GNU time (scripts/setup.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ORBELIX_CALENDAR_DB=$tmp/calendar.db
binding=$tmp/binding

ask() { printf '%s' "$1" | "$bridge" "$binding"; }
iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }

# A configured binding directory: access granted, the seeded calendar
# selected, a work calendar made by "configure".
ask '{"action":"status"}' >/dev/null
sqlite3 "$ORBELIX_CALENDAR_DB" "INSERT OR REPLACE INTO settings(key, value) VALUES ('authorization', '3')"
calendar=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT id FROM calendars ORDER BY position LIMIT 1")
source=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT source_id FROM calendars ORDER BY position LIMIT 1")
ask "{\"action\":\"configure\",\"calendarIds\":[\"$calendar\"],\"sourceId\":\"$source\"}" >/dev/null
work=$(sed 's/.*"targetId":"\([^"]*\)".*/\1/' "$binding/selection.json")

# 50,000 events of 30 minutes over 100 days from 2025-01-01, spread over
# the selected and the work calendar; every fifth is busy, the others are
# cancelled or free.
range_start=1735689600
sqlite3 "$ORBELIX_CALENDAR_DB" "
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
  INSERT INTO events(id, calendar_id, title, start_ms, end_ms, status, availability)
  SELECT 'BENCH-' || i, CASE WHEN i % 2 THEN '$calendar' ELSE '$work' END, 'Встреча ' || i,
         ${range_start}000 + i * 172800, ${range_start}000 + i * 172800 + 1800000,
         CASE WHEN i % 5 = 1 THEN 3 ELSE 0 END, CASE WHEN i % 5 IN (2, 3, 4) THEN 1 ELSE 0 END
  FROM n"
busy=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT count(*) FROM events WHERE status != 3 AND availability != 1")
[ "$busy" = 10000 ] || { echo "calendar-actions: seeded $busy busy events" >&2; exit 1; }

printf '{"action":"status"}' >"$tmp/status.json"
printf '{"action":"snapshot","start":"%s","end":"%s"}' "$(iso $range_start)" "$(iso $((range_start + 8640000)))" \
  >"$tmp/snapshot.json"
intervals=$("$bridge" "$binding" <"$tmp/snapshot.json" | grep -o '"start"' | wc -l)
[ "$intervals" = 10001 ] || { echo "calendar-actions: snapshot gave $((intervals - 1)) intervals" >&2; exit 1; }

# Creates go into one-hour slots two hours apart, far from the seeded range.
future=$(( ($(date +%s) / 3600 + 24 * 30) * 3600 ))
slot=0
next_create() {
  slot=$((slot + 1))
  local start=$((future + slot * 7200))
  printf '{"action":"create","id":"%08x-0000-4000-8000-%012x","fingerprint":"fp","start":"%s","end":"%s","title":"Интервью"}' \
    "$slot" "$slot" "$(iso $start)" "$(iso $((start + 3600)))" >"$tmp/create.json"
}
next_create
cp "$tmp/create.json" "$tmp/repeated.json"
ask "$(cat "$tmp/repeated.json")" | grep -q '"ok":true' || { echo "calendar-actions: first create failed" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME REQUEST-FILE [PREPARE]: wall time in µs (bash's clock, no extra
# process in between) and peak RSS in KiB (GNU time, a separate pass).
measure() {
  local name=$1 request=$2 prepare=${3:-true} t0 t1 i
  : >"$tmp/$name.wall"; : >"$tmp/$name.rss"
  for ((i = 0; i < reps; i++)); do
    $prepare
    t0=${EPOCHREALTIME/./}
    "$bridge" "$binding" <"$request" >/dev/null
    t1=${EPOCHREALTIME/./}
    echo $((t1 - t0)) >>"$tmp/$name.wall"
  done
  for ((i = 0; i < reps; i++)); do
    $prepare
    /usr/bin/time -f '%M' -o "$tmp/rss" "$bridge" "$binding" <"$request" >/dev/null
    cat "$tmp/rss" >>"$tmp/$name.rss"
  done
  eval "${name}_wall=$(median <"$tmp/$name.wall")"
  eval "${name}_rss=$(median <"$tmp/$name.rss")"
}

measure status "$tmp/status.json"
measure snapshot "$tmp/snapshot.json"
measure create "$tmp/create.json" next_create
measure repeated "$tmp/repeated.json"

created=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT count(*) FROM events WHERE url IS NOT NULL")
[ "$created" = $((2 * reps + 1)) ] || { echo "calendar-actions: $created appointments, expected $((2 * reps + 1))" >&2; exit 1; }

report() {  # name label target
  local wall rss
  wall=$(eval echo "\$${1}_wall"); rss=$(eval echo "\$${1}_rss")
  awk -v n="$2" -v w="$wall" -v r="$rss" -v bw="$status_wall" -v br="$status_rss" -v t="$3" 'BEGIN {
    ratio = w / bw
    verdict = (t == "") ? "" : (ratio <= t ? sprintf("  (target <= %.1fx: met)", t) : sprintf("  (target <= %.1fx: MISSED)", t))
    printf "%-16s wall %8.2f ms  %5.2fx   peak RSS %7d KiB  %5.2fx%s\n", n, w / 1000, ratio, r, r / br, verdict
  }'
}
echo "calendar-bridge, $reps fresh processes each, medians; ratios against \"status\""
report status status ""
report snapshot "snapshot" 3
report create "create" ""
report repeated "repeated create" 1.5

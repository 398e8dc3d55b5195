#!/usr/bin/env bash
# calendar-bridge "snapshot", "create" and repeated "create" against the
# SQLite stand-in store, each a fresh process as the desktop application runs
# them, as median wall time and median peak RSS. "status" (no calendar work
# at all) is the floor measured in the same run; the figures that matter are
# the ratios to it.
#   snapshot A: a calendar of 50,000 events whose 10,000 busy ones lie in the
#     100-day range and the other 40,000 before and after it
#   snapshot B: 100 days holding all 50,000 events, 10,000 of them busy
#   create: a new appointment in a free slot (a new command id each run)
#   repeated create: the same command again, answered from its receipt
set -euo pipefail
cd "$(dirname "$0")/.."

bridge=build/bin/calendar-bridge
runs=${BENCH_RUNS:-21}
[ -x "$bridge" ] || { echo "calendar-actions: $bridge not built" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "calendar-actions: needs sqlite3 (scripts/setup.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }

range_start=1735689600  # 2025-01-01, 100 days
range_end=$((range_start + 8640000))

# setup NAME: a store $tmp/NAME.db and a configured binding directory
# $tmp/NAME: access granted, the seeded calendar selected, a work calendar
# made by "configure". Sets calendar and work to their identifiers.
setup() {
  local db=$tmp/$1.db binding=$tmp/$1 source
  ask() { printf '%s' "$1" | ORBELIX_CALENDAR_DB=$db "$bridge" "$binding"; }
  ask '{"action":"status"}' >/dev/null
  sqlite3 "$db" "INSERT OR REPLACE INTO settings(key, value) VALUES ('authorization', '3')"
  calendar=$(sqlite3 "$db" "SELECT id FROM calendars ORDER BY position LIMIT 1")
  source=$(sqlite3 "$db" "SELECT source_id FROM calendars ORDER BY position LIMIT 1")
  ask "{\"action\":\"configure\",\"calendarIds\":[\"$calendar\"],\"sourceId\":\"$source\"}" >/dev/null
  work=$(sed 's/.*"targetId":"\([^"]*\)".*/\1/' "$binding/selection.json")
}

# seed NAME SELECT: inserts 50,000 events of 30 minutes, alternating between
# the selected and the work calendar, from SELECT over n(i), i = 0..49999,
# giving (start_ms, status, availability); checks that 10,000 are busy.
seed() {
  local db=$tmp/$1.db busy
  sqlite3 "$db" "
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999),
    seeded(i, start_ms, status, availability) AS ($2)
    INSERT INTO events(id, calendar_id, title, start_ms, end_ms, status, availability)
    SELECT 'BENCH-' || i, CASE WHEN i % 2 THEN '$calendar' ELSE '$work' END, 'Встреча ' || i,
           start_ms, start_ms + 1800000, status, availability
    FROM seeded"
  busy=$(sqlite3 "$db" "SELECT count(*) FROM events WHERE status != 3 AND availability != 1")
  [ "$busy" = 10000 ] || { echo "calendar-actions: $1 seeded with $busy busy events" >&2; exit 1; }
}

# A: the first 10,000 busy, every 864 s over the range; the others, cancelled
# or free, every 432 s over the 100 days before it (ending an hour before it)
# and the 100 days after it (from an hour after it).
setup a
seed a "SELECT i, CASE
           WHEN i < 10000 THEN ${range_start}000 + i * 864000
           WHEN i < 30000 THEN ${range_start}000 - 8640000000 - 3600000 + (i - 10000) * 432000
           ELSE ${range_end}000 + 3600000 + (i - 30000) * 432000 END,
         CASE WHEN i >= 10000 AND i % 2 THEN 3 ELSE 0 END,
         CASE WHEN i >= 10000 AND i % 2 = 0 THEN 1 ELSE 0 END
       FROM n"
inside=$(sqlite3 "$tmp/a.db" "SELECT count(*) FROM events WHERE start_ms <= ${range_end}000 AND end_ms >= ${range_start}000")
[ "$inside" = 10000 ] || { echo "calendar-actions: a has $inside events in the range" >&2; exit 1; }
# B: every 172.8 s over the range; every fifth busy, the others cancelled or
# free.
setup b
seed b "SELECT i, ${range_start}000 + i * 172800,
         CASE WHEN i % 5 = 1 THEN 3 ELSE 0 END, CASE WHEN i % 5 IN (2, 3, 4) THEN 1 ELSE 0 END
       FROM n"
# Status and the creates run on B's store.
export ORBELIX_CALENDAR_DB=$tmp/b.db
binding=$tmp/b

printf '{"action":"status"}' >"$tmp/status.json"
printf '{"action":"snapshot","start":"%s","end":"%s"}' "$(iso $range_start)" "$(iso $range_end)" \
  >"$tmp/snapshot.json"
for layout in a b; do
  intervals=$(ORBELIX_CALENDAR_DB=$tmp/$layout.db "$bridge" "$tmp/$layout" <"$tmp/snapshot.json" | grep -o '"start"' | wc -l)
  [ "$intervals" = 10001 ] ||
    { echo "calendar-actions: snapshot $layout gave $((intervals - 1)) intervals" >&2; exit 1; }
done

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

{
  read -r status_wall status_rss
  read -r snapshot_a_wall snapshot_a_rss
  read -r snapshot_b_wall snapshot_b_rss
  read -r create_wall create_rss
  read -r repeated_wall repeated_rss
} < <("$tmp/measure" "$runs" "$tmp/status.json" "$bridge" "$binding" \
        -- "ORBELIX_CALENDAR_DB=$tmp/a.db" "$tmp/snapshot.json" "$bridge" "$tmp/a" \
        -- "$tmp/snapshot.json" "$bridge" "$binding" \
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
report snapshot_a "snapshot A" 3
report snapshot_b "snapshot B" 3
report create "create" ""
report repeated "repeated create" 1.5

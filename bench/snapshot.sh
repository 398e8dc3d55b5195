#!/usr/bin/env bash
# calendar-bridge "snapshot" against its floor (bench/snapshot/floor.c: one
# prepared statement over the same stand-in database, the same reply bytes in
# one buffer and one write), over three layouts of the store:
#   A: 50,000 events, the 10,000 busy ones in a 100-day range, the other
#      40,000 (cancelled or free) before and after it
#   B: 100 days holding all 50,000 events, 10,000 of them busy
#   C: typical, a 14-day range with 200 events in it (160 busy), and 5,000
#      busy events in the years around it
# Every reply is first compared with the floor's (cmp, the capture time
# masked). Then helper and floor run as fresh processes, interleaved round by
# round, each round in an order of its own (BENCH_ORDER=fixed keeps one
# order for all: the command after layout b's floor then always pays for the
# caches that floor filled); the floor of a layout is the faster of its two
# query plans. Prints median wall time and median peak RSS, and the
# helper/floor ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

bridge=${CALENDAR_BRIDGE:-build/bin/calendar-bridge}  # another build may be compared
runs=${BENCH_RUNS:-41}
[ -x "$bridge" ] || { echo "snapshot: $bridge not built" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "snapshot: needs sqlite3 (scripts/setup.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. bench/calendar/stores.sh

sqlite_flags=$(pkg-config --cflags --libs sqlite3 2>/dev/null || echo -lsqlite3)
# The floor links SQLite as the helper's release build does (statically when
# the archive is there), so that neither pays for loading it and the other not.
sqlite_archive=$(find /usr/lib -name libsqlite3.a 2>/dev/null | head -n 1)
if [ -n "$sqlite_archive" ]; then
  cc -O2 -o "$tmp/floor" bench/snapshot/floor.c "$sqlite_archive" -lm -ldl -lpthread
else
  # shellcheck disable=SC2086 # pkg-config's flags are words
  cc -O2 -o "$tmp/floor" bench/snapshot/floor.c $sqlite_flags
fi
cc -O2 -o "$tmp/measure" bench/calendar/measure.c

iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ 2>/dev/null || date -u -r "$1" +%Y-%m-%dT%H:%M:%SZ; }
day=86400

# layout NAME RANGE_START RANGE_SECONDS COUNT BUSY INSIDE SELECT: a seeded
# store, its request file, and the floor's arguments, one a line, in
# NAME.args (PLAN in place of the plan), with the index plan's name in
# NAME.index.
layout() {
  local name=$1 start=$2 end=$(($2 + $3)) inside longest index
  setup "$name"
  seed "$name" "$4" "$5" "$7"
  inside=$(sqlite3 "$tmp/$name.db" "SELECT count(*) FROM events
    WHERE start_ms < ${end}000 AND end_ms > ${start}000 AND status != 3 AND availability != 1")
  [ "$inside" = "$6" ] || { echo "snapshot: $name has $inside busy events in the range, not $6" >&2; exit 1; }
  printf '{"action":"snapshot","start":"%s","end":"%s"}' "$(iso "$start")" "$(iso "$end")" >"$tmp/$name.json"
  longest=$(sqlite3 "$tmp/$name.db" "SELECT max(end_ms - start_ms) FROM events")
  # The index by calendar and start: covering today, not in older builds.
  index=$(sqlite3 "$tmp/$name.db" "SELECT name FROM sqlite_master
    WHERE name IN ('events_calendar_busy', 'events_calendar_start') ORDER BY name LIMIT 1")
  printf '%s\n' "$index" >"$tmp/$name.index"
  printf '%s\n' "$tmp/$name.db" PLAN "$work" "$calendar" "${start}000" "${end}000" \
    "$((start * 1000 - longest))" >"$tmp/$name.args"
}

range_start=1735689600  # 2025-01-01
layout a $range_start $((100 * day)) 50000 10000 10000 "SELECT i, CASE
           WHEN i < 10000 THEN ${range_start}000 + i * 864000
           WHEN i < 30000 THEN ${range_start}000 - 8640000000 - 3600000 + (i - 10000) * 432000
           ELSE ${range_start}000 + 8640000000 + 3600000 + (i - 30000) * 432000 END,
         CASE WHEN i >= 10000 AND i % 2 THEN 3 ELSE 0 END,
         CASE WHEN i >= 10000 AND i % 2 = 0 THEN 1 ELSE 0 END
       FROM n"
layout b $range_start $((100 * day)) 50000 10000 10000 "SELECT i, ${range_start}000 + i * 172800,
         CASE WHEN i % 5 = 1 THEN 3 ELSE 0 END, CASE WHEN i % 5 IN (2, 3, 4) THEN 1 ELSE 0 END
       FROM n"
# C: 200 events every 6,048 s over the 14 days, every tenth cancelled and
# every tenth free; 2,500 busy ones every 3.5 hours before it, 2,500 after.
layout c $range_start $((14 * day)) 5200 5160 160 "SELECT i, CASE
           WHEN i < 200 THEN ${range_start}000 + i * 6048000
           WHEN i < 2700 THEN ${range_start}000 - 3600000 - 1800000 - (i - 200) * 12600000
           ELSE ${range_start}000 + 1209600000 + 3600000 + (i - 2700) * 12600000 END,
         CASE WHEN i < 200 AND i % 10 = 3 THEN 3 ELSE 0 END,
         CASE WHEN i < 200 AND i % 10 = 7 THEN 1 ELSE 0 END
       FROM n"

# The floor command of a layout for one plan ("scan" or "index").
floor_command() {  # layout plan
  local plan=$2
  [ "$2" = index ] && plan=$(cat "$tmp/$1.index")
  printf '%s\n' "$tmp/$1.json" "$tmp/floor"
  awk -v plan="$plan" 'NR == 2 { $0 = plan } { print }' "$tmp/$1.args"
}

mask() { sed 's/"capturedAt":"[^"]*"/"capturedAt":"-"/' "$1"; }
commands=()
for l in a b c; do
  ORBELIX_CALENDAR_DB=$tmp/$l.db "$bridge" "$tmp/$l" <"$tmp/$l.json" >"$tmp/$l.helper"
  for plan in scan index; do
    floor=()
    while IFS= read -r word; do floor+=("$word"); done < <(floor_command $l $plan)
    "${floor[1]}" ${floor[@]+"${floor[@]:2}"} <"$tmp/$l.json" >"$tmp/$l.$plan"
    cmp <(mask "$tmp/$l.helper") <(mask "$tmp/$l.$plan") >/dev/null ||
      { echo "snapshot: the helper's reply for $l differs from the floor's ($plan)" >&2; exit 1; }
    [ $plan = scan ] && commands+=(-- "ORBELIX_CALENDAR_DB=$tmp/$l.db" "$tmp/$l.json" "$bridge" "$tmp/$l")
    commands+=(-- ${floor[@]+"${floor[@]}"})
  done
done
grep -q '"ok":true' "$tmp/a.helper" || { echo "snapshot: the helper refused layout a" >&2; exit 1; }

figures=()
while IFS= read -r line; do figures+=("$line"); done < <(
  MEASURE_ORDER=${BENCH_ORDER:-shuffled} "$tmp/measure" "$runs" ${commands[@]+"${commands[@]:1}"})

# figures: per layout the helper, the scan floor, the index floor.
echo "calendar-bridge snapshot, medians of $runs fresh processes each; ratios against the floor"
printf '%-8s %14s %22s %8s %10s %10s %6s  %s\n' layout "helper(ms)" "floor(ms, plan)" wall "helper RSS" "floor RSS" RSS target
i=0
for l in a b c; do
  read -r hw hr <<<"${figures[i]}"
  read -r sw sr <<<"${figures[i + 1]}"
  read -r xw xr <<<"${figures[i + 2]}"
  i=$((i + 3))
  if [ "$sw" -le "$xw" ]; then fw=$sw fr=$sr plan=scan; else fw=$xw fr=$xr plan=index; fi
  target=1.2
  [ $l = b ] && target=1.5
  awk -v l=$l -v hw="$hw" -v hr="$hr" -v fw="$fw" -v fr="$fr" -v p=$plan -v t=$target 'BEGIN {
    w = hw / fw; r = hr / fr
    verdict = (w <= t && r <= 1.3) ? "met" : "MISSED"
    printf "%-8s %14.2f %15.2f %-6s %7.2fx %7d KiB %6d KiB %5.2fx  wall <= %.1fx, RSS <= 1.3x: %s\n",
      l, hw / 1000, fw / 1000, p, w, hr, fr, r, t, verdict
  }'
done

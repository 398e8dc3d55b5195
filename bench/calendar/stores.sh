# shellcheck shell=bash disable=SC2154 # $bridge and $tmp: the sourcing script's
# Sourced by the calendar benchmarks: stores of the SQLite stand-in with a
# configured binding directory, and their seeding. Needs $bridge and $tmp.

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

# seed NAME COUNT BUSY SELECT: inserts COUNT events of 30 minutes,
# alternating between the selected and the work calendar, from SELECT over
# n(i), i = 0..COUNT-1, giving (start_ms, status, availability); checks that
# BUSY of them are neither cancelled nor free.
seed() {
  local db=$tmp/$1.db busy
  sqlite3 "$db" "
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $2 - 1),
    seeded(i, start_ms, status, availability) AS ($4)
    INSERT INTO events(id, calendar_id, title, start_ms, end_ms, status, availability)
    SELECT 'BENCH-' || i, CASE WHEN i % 2 THEN '$calendar' ELSE '$work' END, 'Встреча ' || i,
           start_ms, start_ms + 1800000, status, availability
    FROM seeded"
  busy=$(sqlite3 "$db" "SELECT count(*) FROM events WHERE status != 3 AND availability != 1")
  [ "$busy" = "$3" ] || { echo "bench: $1 seeded with $busy busy events, not $3" >&2; exit 1; }
}

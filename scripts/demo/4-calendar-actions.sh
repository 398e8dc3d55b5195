#!/usr/bin/env bash
# calendar-bridge: busy snapshots, an interview created once and described
# once, each command sent twice as the desktop application may, against a
# stand-in calendar store in a temporary folder.
set -euo pipefail
source "$(dirname "$0")/calendar.bash"
quiet() { printf '%s' "$1" | "$bridge" "$binding" >/dev/null; }

# Tomorrow's working day (UTC), so that every time below is in the future
# (SQLite's date functions: GNU's and a Mac's date differ).
day=$(sqlite3 :memory: "SELECT date('now', '+1 day')")
at() { printf '%sT%s:00Z' "$day" "$1"; }
ms() { sqlite3 :memory: "SELECT strftime('%s', '$(at "$1")') * 1000"; }

# Set up as in the previous demo: access granted, the seeded calendar
# selected, the work calendar "Orbelix" made.
quiet '{"action":"authorize"}'
calendar=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT id FROM calendars ORDER BY position LIMIT 1")
source=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT id FROM sources ORDER BY position LIMIT 1")
quiet "{\"action\":\"configure\",\"calendarIds\":[\"$calendar\"],\"sourceId\":\"$source\"}"

# The user's own meeting, written by "another program" straight into the
# store; its title never leaves the helper.
sqlite3 "$ORBELIX_CALENDAR_DB" "INSERT INTO events(id, calendar_id, title, start_ms, end_ms)
  VALUES ('PERSONAL-1', '$calendar', 'Стоматолог', $(ms 10:00), $(ms 11:00))"

echo "== calendar-bridge actions (binding directory $binding)"
snapshot="{\"action\":\"snapshot\",\"start\":\"$(at 09:00)\",\"end\":\"$(at 18:00)\"}"
ask "$snapshot"

create="{\"action\":\"create\",\"id\":\"3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b\",\"fingerprint\":\"candidate-42-v1\",\"start\":\"$(at 14:00)\",\"end\":\"$(at 15:00)\",\"title\":\"Интервью: Анна Смирнова\"}"
ask "$create"
ask "$create"
printf '  receipt: %s\n' "$(cat "$binding/3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b.json")"

append='{"action":"appendNotes","id":"8d0e6f4a-1b2c-4d3e-9f80-7a6b5c4d3e2f","targetCommandId":"3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b","fingerprint":"notes-42-v1","notes":"Ссылка на звонок: https://example.org/room/42"}'
ask "$append"
ask "$append"
printf '  appointments: %s\n' \
  "$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT count(*) FROM events WHERE url = 'orbelix-calendar://command/3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b'")"
printf '  notes: %s\n' "$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT notes FROM events WHERE url IS NOT NULL")"

ask "$snapshot"

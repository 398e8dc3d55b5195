#!/usr/bin/env bash
# calendar-bridge: the desktop application's set-up conversation, one process
# per request, against a stand-in calendar store in a temporary folder.
set -euo pipefail
source "$(dirname "$0")/calendar.bash"

echo "== calendar-bridge (binding directory $binding)"
ask '{"action":"status"}'
ask '{"action":"list"}'
ask '{"action":"authorize"}'
ask '{"action":"status"}'
ask '{"action":"list"}'

calendar=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT id FROM calendars ORDER BY position LIMIT 1")
source=$(sqlite3 "$ORBELIX_CALENDAR_DB" "SELECT id FROM sources ORDER BY position LIMIT 1")
ask "{\"action\":\"configure\",\"calendarIds\":[\"$calendar\"],\"sourceId\":\"$source\"}"
ask '{"action":"status"}'
ask '{"action":"list"}'
mode=$(stat -c %a "$binding/selection.json" 2>/dev/null || stat -f %Lp "$binding/selection.json")
printf '  selection.json (mode %s): %s\n' "$mode" "$(cat "$binding/selection.json")"
ask '{"action":"Status"}'

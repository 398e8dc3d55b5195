# shellcheck shell=bash
# Sourced by the calendar-bridge demos: a stand-in calendar store and a
# binding directory in a temporary folder, and `ask`, which sends one request
# to a fresh process and shows it with its reply and exit status.
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
bridge=build/bin/calendar-bridge

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORBELIX_CALENDAR_DB=$work/calendar.db
binding=$work/binding

ask() {
  printf '  -> %s\n' "$1"
  local reply status=0
  reply=$(printf '%s' "$1" | "$bridge" "$binding") || status=$?
  printf '  <- %s   (exit %d)\n' "$reply" "$status"
}

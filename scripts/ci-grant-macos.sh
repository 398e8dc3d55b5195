#!/usr/bin/env bash
# On a hosted macOS CI runner, grants the kit's host application, and only
# it, the permissions a runner lets a job grant ahead, so that the kit can run
# with no person to answer a prompt:
#   scripts/ci-grant-macos.sh APP
# APP is the host application's bundle (….app). The rows name the
# application by its bundle identifier with the code requirement of its
# signature, as System Settings would when a person allows it: never Terminal
# or bash, whose grants would make the run say nothing about the desktop
# application's case.
#
#   system TCC.db  kTCCServiceAccessibility, kTCCServicePostEvent
#   user TCC.db    kTCCServiceAccessibility, kTCCServicePostEvent,
#                  kTCCServiceCalendar
#
# It refuses to run outside a hosted runner (GITHUB_ACTIONS=true). Then it
# reads `csrutil status`: with System Integrity Protection on, the
# TCC databases cannot be written; it then says so and exits 1 having
# written nothing. After writing it restarts tccd (which caches the
# databases) and prints the rows as read back. Whether tccd honours each
# row, the calendar one in particular on macOS 14 and later, only the kit's
# cases show: they judge what the system answers, not these rows.
# ORBELIX_TCC_SYSTEM_DB and ORBELIX_TCC_USER_DB name other databases (the
# tests' copies).
set -euo pipefail

usage() { echo "usage: scripts/ci-grant-macos.sh APP" >&2; exit 2; }
[ $# -eq 1 ] || usage
app=$1
case "$app" in -*) usage ;; esac
[ -d "$app" ] || { echo "ci-grant-macos: no application at $app" >&2; exit 1; }

system_db=${ORBELIX_TCC_SYSTEM_DB:-/Library/Application Support/com.apple.TCC/TCC.db}
user_db=${ORBELIX_TCC_USER_DB:-$HOME/Library/Application Support/com.apple.TCC/TCC.db}

# A line GitHub shows as an annotation of the run, and the log's line.
say() {
  [ "${GITHUB_ACTIONS:-}" = true ] && echo "::warning title=ci-grant-macos::$1"
  echo "ci-grant-macos: $1" >&2
}

# Only on a hosted runner (GitHub Actions sets GITHUB_ACTIONS=true): on a
# person's Mac with System Integrity Protection off the rows would grant the
# kit's host permissions there for good.
if [ "${GITHUB_ACTIONS:-}" != true ]; then
  echo "ci-grant-macos: not on a CI runner (GITHUB_ACTIONS is not true): nothing is granted; on a person's Mac the kit asks, and the person answers" >&2
  exit 1
fi

sip=$(csrutil status 2>&1 || true)
case "$sip" in
  *"status: disabled"*) echo "ci-grant-macos: System Integrity Protection is disabled ($sip)" ;;
  *)
    say "System Integrity Protection is not disabled (csrutil status: ${sip:-no answer}): the TCC databases cannot be written, so nothing is granted; the kit's permission cases show what the helpers answer without the grants"
    exit 1
    ;;
esac

bundle_id=$(plutil -extract CFBundleIdentifier raw -o - "$app/Contents/Info.plist")
case "$bundle_id" in
  '' | *[!A-Za-z0-9.-]*) echo "ci-grant-macos: $app has no usable bundle identifier ('$bundle_id')" >&2; exit 1 ;;
esac

# The designated requirement of the signature as codesign states it (for an
# ad hoc signature the implicit one, printed commented out:
# "# designated => cdhash H\"…\""), compiled by csreq into the blob that TCC
# compares with the client's signature.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
requirement=$(codesign -d -r- "$app" 2>/dev/null | sed -n 's/^\(# \)\{0,1\}designated => //p')
[ -n "$requirement" ] || { echo "ci-grant-macos: codesign gives $app no designated requirement (is it signed?)" >&2; exit 1; }
printf '%s\n' "$requirement" | csreq -r- -b "$work/csreq"
csreq_hex=$(od -An -v -tx1 "$work/csreq" | tr -d ' \n')
[ -n "$csreq_hex" ] || { echo "ci-grant-macos: csreq compiled an empty requirement" >&2; exit 1; }

# One row: allowed (auth_value 2), set by the user (auth_reason 3), for a
# bundle identifier (client_type 0). The columns are named, as the table has
# gained columns over releases (macOS 14 added pid, pid_version, boot_uuid
# and last_reminded); those present beyond the named ones keep their
# defaults, except the two NOT NULL ones that the runner images' rows fill.
row_sql() {  # sudo-or-empty database service
  local columns="service, client, client_type, auth_value, auth_reason, auth_version, csreq, flags, indirect_object_identifier, last_modified"
  local values="'$3', '$bundle_id', 0, 2, 3, 1, X'$csreq_hex', 0, 'UNUSED', CAST(strftime('%s','now') AS INTEGER)"
  local present
  present=$(db "$1" "$2" "SELECT group_concat(name, ' ') FROM pragma_table_info('access');")
  case " $present " in *" boot_uuid "*) columns="$columns, boot_uuid"; values="$values, 'UNUSED'" ;; esac
  case " $present " in *" last_reminded "*) columns="$columns, last_reminded"; values="$values, CAST(strftime('%s','now') AS INTEGER)" ;; esac
  echo "INSERT OR REPLACE INTO access ($columns) VALUES ($values);"
}

# sqlite3 on the database, as root for the system one.
db() {  # sudo-or-empty database sql
  if [ -n "$1" ]; then sudo sqlite3 "$2" "$3"; else sqlite3 "$2" "$3"; fi
}

grant() {  # sudo-or-empty database service...
  local as=$1 file=$2 sql="" service
  shift 2
  [ -f "$file" ] || { echo "ci-grant-macos: no TCC database at $file" >&2; exit 1; }
  for service in "$@"; do sql="$sql$(row_sql "$as" "$file" "$service")"; done
  db "$as" "$file" "BEGIN; $sql COMMIT;"
  echo "ci-grant-macos: $file:"
  db "$as" "$file" "SELECT '  ' || service || ' ' || client || ' auth_value ' || auth_value FROM access WHERE client = '$bundle_id' ORDER BY service;"
}

grant sudo "$system_db" kTCCServiceAccessibility kTCCServicePostEvent
grant "" "$user_db" kTCCServiceAccessibility kTCCServicePostEvent kTCCServiceCalendar

# tccd keeps what it read; both of its instances start again and read anew.
sudo launchctl kickstart -k system/com.apple.tccd || say "the system tccd did not restart; the rows count from its next start"
launchctl kickstart -k "gui/$(id -u)/com.apple.tccd" || say "the user's tccd did not restart; the rows count from its next start"
echo "ci-grant-macos: granted $bundle_id"

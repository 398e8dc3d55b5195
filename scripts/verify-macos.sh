#!/usr/bin/env bash
# The Mac verification kit in one command (docs/verify-macos.md):
#   scripts/verify-macos.sh [--dry-run] [--allow-icloud] [--identity ID] [--timeout MINUTES]
#                           [--before-start COMMAND]
# On an Apple-silicon Mac with macOS 13 or later and the command-line tools:
#   1. builds the release programs with the macos preset in a folder of its
#      own, build-verify/ (the helpers, verify-floor, and the kit's host
#      application OrbelixVerify.app);
#   2. copies the helpers and verify-floor into the application's
#      Contents/Helpers and signs inside out: each of them first, then the
#      application (ad hoc unless --identity gives one; the hardened runtime,
#      and the calendars entitlement for calendar-bridge, verify-floor and
#      the application, as shipped);
#   3. starts the application with `open`, so that it, not Terminal, is the
#      responsible process for the permissions, as the desktop application
#      will be; it starts the helpers itself and runs the cases, showing in
#      its window what the person must do;
#   4. waits for it (at most --timeout minutes, default 30; then it is asked
#      to stop, which still removes the kit's calendars), reads the report in
#      build-verify/report/ and prints the summary line
#        verify-macos: N passed, N failed, N skipped, N manual
#      alone on a line. Exit 0 only if no case failed; a run that left no
#      report (summary.txt, report.md, report.xml) is a failure.
# --allow-icloud lets the kit make its calendars in the iCloud source too.
# --dry-run builds, then lists every case and every calendar the run would
# create and remove (the host's own dry run, which opens no calendar store),
# and prints the commands that would copy, sign and start; it copies, signs,
# starts and creates nothing. JOBS sets the build's parallel jobs.
# --before-start runs COMMAND with the signed application's path just before
# the application starts (the CI workflow grants the host its permissions
# there: scripts/ci-grant-macos.sh); a failure of it is said and the kit runs
# all the same, its cases showing what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

dry_run=0
allow_icloud=0
identity=-
timeout_minutes=30
before_start=
usage() {
  echo "usage: scripts/verify-macos.sh [--dry-run] [--allow-icloud] [--identity ID] [--timeout MINUTES] [--before-start COMMAND]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --dry-run) dry_run=1 ;;
    --allow-icloud) allow_icloud=1 ;;
    --identity)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage; fi
      identity=$2
      shift ;;
    --timeout)
      [ $# -ge 2 ] || usage
      case "$2" in ''|*[!0-9]*|0) usage ;; esac
      timeout_minutes=$2
      shift ;;
    --before-start)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage; fi
      before_start=$2
      shift ;;
    *) usage ;;
  esac
  shift
done

say() { echo "verify-macos: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

# What the kit needs, checked before anything is built.
[ "$(uname -s)" = Darwin ] ||
  fail "runs on a Mac only (Apple silicon, macOS 13 or later, the command-line tools); this is $(uname -s)"
[ "$(sysctl -n hw.optional.arm64 2>/dev/null || true)" = 1 ] || fail "needs an Apple-silicon Mac (hw.optional.arm64 is not 1)"
macos=$(sw_vers -productVersion 2>/dev/null || true)
[ "${macos%%.*}" -ge 13 ] 2>/dev/null || fail "needs macOS 13 or later for the calendar cases (this is ${macos:-unknown})"
if ! xcode-select -p >/dev/null 2>&1 || ! xcrun --find clang++ >/dev/null 2>&1; then
  fail "the command-line tools are missing: run xcode-select --install"
fi
for tool in cmake ninja codesign open; do
  command -v "$tool" >/dev/null || fail "$tool is missing (cmake and ninja: brew install cmake ninja)"
done

build='build-verify'
app=$root/$build/verify/host/OrbelixVerify.app
host=$app/Contents/MacOS/OrbelixVerify
helpers="monitor-agent input-agent calendar-bridge verify-floor"
report=$root/$build/report
log=$root/$build/host.log
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")

source scripts/command-line.bash
# run COMMAND...: prints the command and runs it.
run() {
  line "$@"
  echo
  "$@"
}
# act COMMAND...: a command that copies, signs or starts: printed, and run
# unless this is a dry run.
act() {
  line "$@"
  echo
  [ "$dry_run" -eq 1 ] || "$@"
}

run cmake --preset macos -B "$build"
# shellcheck disable=SC2086 # the program names are words
run cmake --build "$build" ${jobs[@]+"${jobs[@]}"} --target $helpers verify-host
[ -x "$host" ] || fail "the build made no $host"

host_args=(--report "$report")
[ "$allow_icloud" -eq 1 ] && host_args+=(--allow-icloud)

if [ "$dry_run" -eq 1 ]; then
  # The kit's listing, from the host's own dry run: no window, no store.
  run "$host" --dry-run ${host_args[@]+"${host_args[@]}"} </dev/null || fail "the host's dry run failed"
fi

# Another host still running would share the ledger and the store.
if [ "$dry_run" -eq 0 ]; then
  running=$(pgrep -f -- "$host" || true)
  [ -z "$running" ] || fail "OrbelixVerify is already running (process $running): let it finish or quit it first"
fi

act mkdir -p "$app/Contents/Helpers"
for name in $helpers; do
  from=$build/bin/$name
  [ "$name" = verify-floor ] && from=$build/verify/floor/$name
  act cp "$from" "$app/Contents/Helpers/$name"
done
# Inside out, no --deep: the helpers, then the application that seals them.
for name in $helpers; do
  entitlements=()
  case "$name" in
    calendar-bridge|verify-floor) entitlements=(--entitlements calendar-bridge/calendar-bridge.entitlements) ;;
  esac
  act codesign --force --sign "$identity" --options runtime --identifier "com.orbelix.$name" \
    ${entitlements[@]+"${entitlements[@]}"} "$app/Contents/Helpers/$name"
done
act codesign --force --sign "$identity" --options runtime --entitlements verify/host/verify-host.entitlements "$app"
act codesign --verify --strict --deep --verbose=1 "$app"
if [ -n "$before_start" ]; then
  line "$before_start" "$app"
  echo
  if [ "$dry_run" -eq 0 ]; then
    "$before_start" "$app" || say "$before_start failed (status $?): the kit runs without what it does"
  fi
fi

# The report of an earlier run must not be taken for this one's.
act rm -rf "$report"
act rm -f "$log"
if [ "$dry_run" -eq 1 ]; then
  line open -W -n --stderr "$log" "$app" --args ${host_args[@]+"${host_args[@]}"}
  echo
  say "dry run: nothing was copied, signed, started or created"
  exit 0
fi

# The host's process, found by its executable's full path.
host_pid() { pgrep -f -- "$host" | head -n 1; }
# stop_host: asks the host to stop (SIGTERM, as its Stop button): it ends the
# case in progress, removes the kit's calendars and writes the report.
stop_host() {
  local pid
  pid=$(host_pid || true)
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
}

line open -W -n --stderr "$log" "$app" --args ${host_args[@]+"${host_args[@]}"}
echo
open -W -n --stderr "$log" "$app" --args ${host_args[@]+"${host_args[@]}"} &
opener=$!
interrupted=0
trap 'interrupted=1; stop_host' INT TERM
deadline=$((SECONDS + timeout_minutes * 60))
stopped_at=
# Waits for `open -W`, which returns when the application has quit (and,
# once the host was asked to stop, for the host itself). Past the deadline,
# or on Ctrl-C, the host is asked to stop and given two minutes to clean up.
while kill -0 "$opener" 2>/dev/null || { [ -n "$stopped_at" ] && [ -n "$(host_pid || true)" ]; }; do
  if [ -z "$stopped_at" ] && { [ "$interrupted" -eq 1 ] || [ "$SECONDS" -ge "$deadline" ]; }; then
    [ "$interrupted" -eq 1 ] || say "no end after $timeout_minutes minutes: asking the host to stop"
    stop_host
    stopped_at=$SECONDS
  fi
  if [ -n "$stopped_at" ] && [ $((SECONDS - stopped_at)) -ge 120 ]; then
    fail "the host did not stop within two minutes; its calendars are in its ledger and the next run removes them"
  fi
  sleep 1
done
wait "$opener" 2>/dev/null || true
trap - INT TERM

summary=$(sed -n 1p "$report/summary.txt" 2>/dev/null || true)
for file in report.md report.xml; do
  [ -f "$report/$file" ] || fail "no $file in $report: the run failed before its report (see $log)"
done
if ! printf '%s\n' "$summary" | grep -Eqx 'verify-macos: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped, [0-9]+ manual'; then
  fail "no summary in $report/summary.txt (see $log)"
fi
echo "$summary"
failed=$(printf '%s\n' "$summary" | sed -E 's/^.* passed, ([0-9]+) failed,.*$/\1/')
[ "$failed" -eq 0 ]

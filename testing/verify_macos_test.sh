#!/usr/bin/env bash
# scripts/verify-macos.sh on a copy in a scratch tree, with the Mac's tools
# as stubs on the PATH: uname, sysctl, sw_vers, xcode-select and xcrun say
# what a Mac would (or, per case, what a machine the kit refuses says);
# cmake records its calls and "builds" the helpers and a host application
# whose executable records how it was started and, for --dry-run, prints a
# listing; codesign records; open records and, as the host would, writes the
# report folder the run's scenario asks for; pgrep finds no host unless a
# case plants one. cp, mkdir and rm are the real ones, inside the tree.
# What is checked:
#   - the dry run builds, prints the kit's listing and every command a run
#     would use (quoted; helpers signed before the application that seals
#     them), and copies, signs, starts and creates nothing;
#   - a run starts the host with `open`, never directly, and its summary
#     line is the one the host wrote, alone on a line; exit 0 only with no
#     failed case; a run that left no report fails, even with an earlier
#     run's report in the folder;
#   - what the kit refuses before it builds anything;
#   - the host's Info.plist carries both calendar usage strings with the
#     desktop application's texts (calendar-bridge's), and its entitlements
#     grant the calendars.
# The stubs' bodies are single-quoted: their $-expressions are theirs.
# shellcheck disable=SC2016
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/stubs
mkdir -p "$stubs"

status=0
fail() {
  echo "$1" >&2
  status=1
}

# stub NAME BODY: a /bin/sh program on the stubs' PATH (its $-expressions
# are the stub's own).
stub() {
  printf '#!/bin/sh\n%s\n' "$2" >"$stubs/$1"
  chmod +x "$stubs/$1"
}
stub uname 'if [ "$1" = -s ]; then echo "${STUB_SYSTEM:-Darwin}"; else command -p uname "$@"; fi'
stub sysctl 'echo "${STUB_ARM64:-1}"'
stub sw_vers 'echo "${STUB_MACOS:-14.5}"'
stub xcode-select 'echo /Library/Developer/CommandLineTools; exit "${STUB_CLT:-0}"'
stub xcrun 'echo /usr/bin/clang++; exit "${STUB_CLT:-0}"'
stub ninja 'exit 0'
stub codesign 'echo "codesign $*" >>"$STUB_LOG"'
stub pgrep 'if [ -n "${STUB_RUNNING:-}" ]; then echo "$STUB_RUNNING"; exit 0; fi; exit 1'
# cmake --build makes the programs: the helpers as empty files, the host as
# a program that records its start and lists for --dry-run.
cat >"$stubs/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$STUB_LOG"
[ "$1" = --build ] || exit 0
bin=build-verify/bin
app=build-verify/verify/host/OrbelixVerify.app
mkdir -p "$bin" build-verify/verify/floor "$app/Contents/MacOS"
for name in monitor-agent input-agent calendar-bridge; do : >"$bin/$name"; done
: >build-verify/verify/floor/verify-floor
cat >"$app/Contents/MacOS/OrbelixVerify" <<'HOST'
#!/bin/sh
echo "host $*" >>"$STUB_LOG"
echo "case 1 of 2: calendar.status"
echo "would create calendar: Orbelix Verify A (local source)"
HOST
chmod +x "$app/Contents/MacOS/OrbelixVerify"
STUB
chmod +x "$stubs/cmake"
# open -W -n --stderr LOG APP --args ARGS: writes what the scenario asks for
# into the folder after --report.
cat >"$stubs/open" <<'STUB'
#!/bin/sh
echo "open $*" >>"$STUB_LOG"
while [ $# -gt 0 ] && [ "$1" != --report ]; do shift; done
dir=$2
case "$STUB_SCENARIO" in
  none) exit 0 ;;
  no-summary) mkdir -p "$dir"; : >"$dir/report.md"; : >"$dir/report.xml" ;;
  *) mkdir -p "$dir"; : >"$dir/report.md"; : >"$dir/report.xml"; echo "$STUB_SCENARIO" >"$dir/summary.txt" ;;
esac
STUB
chmod +x "$stubs/open"

identity="Developer ID Application: Orbelix O'Brien (AB12CD34EF)"
i="'Developer ID Application: Orbelix O'\\''Brien (AB12CD34EF)'"

# verify CASE ARGS...: runs the script in a fresh tree; sets out, err, code
# and calls (the stubs' log).
verify() {
  local name=$1
  shift
  tree=$work/$name
  rm -rf "$tree"
  mkdir -p "$tree/scripts"
  cp "$source_dir/scripts/verify-macos.sh" "$tree/scripts/"
  : >"$work/log"
  code=0
  out=$(cd "$tree" && PATH="$stubs:$PATH" STUB_LOG="$work/log" JOBS="" scripts/verify-macos.sh "$@" 2>"$work/err") || code=$?
  err=$(cat "$work/err")
  calls=$(cat "$work/log")
}

# ---- the dry run ----
STUB_SCENARIO=none verify dry-run --dry-run --allow-icloud --identity "$identity"
t=$work/dry-run
a="$t/build-verify/verify/host/OrbelixVerify.app"
h="$a/Contents/Helpers"
r="$t/build-verify/report"
expected="cmake --preset macos -B build-verify
cmake --build build-verify --target monitor-agent input-agent calendar-bridge verify-floor verify-host
$a/Contents/MacOS/OrbelixVerify --dry-run --report $r --allow-icloud
case 1 of 2: calendar.status
would create calendar: Orbelix Verify A (local source)
mkdir -p $h
cp build-verify/bin/monitor-agent $h/monitor-agent
cp build-verify/bin/input-agent $h/input-agent
cp build-verify/bin/calendar-bridge $h/calendar-bridge
cp build-verify/verify/floor/verify-floor $h/verify-floor
codesign --force --sign $i --options runtime --identifier com.orbelix.monitor-agent $h/monitor-agent
codesign --force --sign $i --options runtime --identifier com.orbelix.input-agent $h/input-agent
codesign --force --sign $i --options runtime --identifier com.orbelix.calendar-bridge --entitlements calendar-bridge/calendar-bridge.entitlements $h/calendar-bridge
codesign --force --sign $i --options runtime --identifier com.orbelix.verify-floor --entitlements calendar-bridge/calendar-bridge.entitlements $h/verify-floor
codesign --force --sign $i --options runtime --entitlements verify/host/verify-host.entitlements $a
codesign --verify --strict --deep --verbose=1 $a
rm -rf $r
rm -f $t/build-verify/host.log
open -W -n --stderr $t/build-verify/host.log $a --args --report $r --allow-icloud"
if [ "$code" -ne 0 ]; then fail "dry-run: exit $code: $err"; fi
if [ "$out" != "$expected" ]; then
  fail "dry-run printed:"
  diff <(echo "$expected") <(echo "$out") >&2 || true
fi
[ "$err" = "verify-macos: dry run: nothing was copied, signed, started or created" ] || fail "dry-run said: $err"
case "$calls" in *codesign*|*open*) fail "dry-run signed or started: $calls" ;; esac
[ ! -e "$h" ] || fail "dry-run made $h"
printf '%s\n' "$calls" | grep -qx "host --dry-run --report $r --allow-icloud" ||
  fail "dry-run did not run the host's own dry run: $calls"

# ---- runs: the summary line is the host's, and decides the exit ----
# run_case CASE SUMMARY EXIT: a run whose host wrote SUMMARY.
run_case() {
  STUB_SCENARIO=$2 verify "$1"
  local tree=$work/$1
  [ "$code" -eq "$3" ] || fail "$1: exit $code, expected $3: $err"
  [ "$(printf '%s\n' "$out" | grep -c '^verify-macos:')" -eq 1 ] || fail "$1: not exactly one summary line: $out"
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "$2" ] || fail "$1: the last line is not the summary: $out"
  # Started by open (so the host is the responsible process), never run
  # directly; signed helpers first, then the application.
  printf '%s\n' "$calls" | grep -q "^host " && fail "$1: the host was run directly: $calls"
  printf '%s\n' "$calls" | grep -qx "open -W -n --stderr $tree/build-verify/host.log $tree/build-verify/verify/host/OrbelixVerify.app --args --report $tree/build-verify/report" ||
    fail "$1: not started with open as expected: $calls"
  [ "$(printf '%s\n' "$calls" | sed -n 's/^codesign --force .* //p' | tr '\n' ' ')" = \
    "$tree/build-verify/verify/host/OrbelixVerify.app/Contents/Helpers/monitor-agent $tree/build-verify/verify/host/OrbelixVerify.app/Contents/Helpers/input-agent $tree/build-verify/verify/host/OrbelixVerify.app/Contents/Helpers/calendar-bridge $tree/build-verify/verify/host/OrbelixVerify.app/Contents/Helpers/verify-floor $tree/build-verify/verify/host/OrbelixVerify.app " ] ||
    fail "$1: not signed inside out: $calls"
  for name in monitor-agent input-agent calendar-bridge verify-floor; do
    [ -f "$tree/build-verify/verify/host/OrbelixVerify.app/Contents/Helpers/$name" ] || fail "$1: $name not in Contents/Helpers"
  done
  printf '%s\n' "$calls" | grep -q -- '--sign - ' || fail "$1: not signed ad hoc by default: $calls"
}
run_case passed "verify-macos: 12 passed, 0 failed, 3 skipped, 2 manual" 0
run_case failed "verify-macos: 11 passed, 1 failed, 3 skipped, 2 manual" 1

# no_report CASE SCENARIO REASON: the run fails, saying why, and prints no
# summary line.
no_report() {
  STUB_SCENARIO=$2 verify "$1"
  [ "$code" -eq 1 ] || fail "$1: exit $code, expected 1"
  printf '%s\n' "$out" | grep -q '^verify-macos:' && fail "$1: printed a summary line: $out"
  case "$err" in *"$3"*) ;; *) fail "$1: said: $err" ;; esac
}
no_report no-report none "no report.md in"
no_report no-summary no-summary "no summary in"
# An earlier run's passing report is removed before the host starts.
STUB_SCENARIO=none verify stale-report
stale=$work/stale-report/build-verify/report
mkdir -p "$stale" && echo "verify-macos: 9 passed, 0 failed, 0 skipped, 0 manual" >"$stale/summary.txt"
: >"$stale/report.md" && : >"$stale/report.xml"
code=0
out=$(cd "$work/stale-report" && PATH="$stubs:$PATH" STUB_LOG="$work/log" STUB_SCENARIO=none \
  JOBS="" scripts/verify-macos.sh 2>"$work/err") || code=$?
[ "$code" -eq 1 ] || fail "stale-report: exit $code: an earlier run's report was read as this one's: $out"

# ---- refused before anything is built ----
# refused CASE VARIABLE VALUE REASON: with the stub's answer changed, the
# script stops with the reason before it builds anything.
refused() {
  export "$2=$3"
  STUB_SCENARIO=none verify "$1"
  unset "$2"
  [ "$code" -eq 1 ] || fail "$1: exit $code, expected 1"
  case "$err" in *"$4"*) ;; *) fail "$1: said: $err" ;; esac
  case "$calls" in *cmake*|*codesign*|*open*) fail "$1: went on: $calls" ;; esac
}
refused linux STUB_SYSTEM Linux "runs on a Mac only"
refused intel STUB_ARM64 0 "needs an Apple-silicon Mac"
refused macos-12 STUB_MACOS 12.7.4 "needs macOS 13 or later"
refused no-tools STUB_CLT 2 "the command-line tools are missing: run xcode-select --install"
# A host still running is refused after the build, before anything is signed.
STUB_RUNNING=4242 STUB_SCENARIO=none verify running
[ "$code" -eq 1 ] || fail "running: exit $code"
case "$err" in *"already running (process 4242)"*) ;; *) fail "running: said: $err" ;; esac
case "$calls" in *codesign*|*open*) fail "running: went on: $calls" ;; esac
STUB_SCENARIO=none verify bad-timeout --timeout 0
[ "$code" -eq 2 ] || fail "bad-timeout: exit $code"

# ---- what the application carries ----
plist=$source_dir/verify/host/Info.plist.in
for key in NSCalendarsFullAccessUsageDescription NSCalendarsUsageDescription; do
  want=$(grep -A1 "<key>$key</key>" "$source_dir/calendar-bridge/Info.plist.in" | sed -n 2p)
  got=$(grep -A1 "<key>$key</key>" "$plist" | sed -n 2p)
  if [ -z "$want" ] || [ "$got" != "$want" ]; then fail "$plist: $key is not the desktop application's text: $got"; fi
done
entitlements=$source_dir/verify/host/verify-host.entitlements
if ! grep -q '<key>com.apple.security.personal-information.calendars</key>' "$entitlements" ||
   [ "$(grep -c '<key>' "$entitlements")" -ne 1 ] || [ "$(grep -c '<true/>' "$entitlements")" -ne 1 ]; then
  fail "$entitlements: not exactly the calendars entitlement set to true"
fi
[ "$status" -eq 0 ] && echo "verify-macos script: as expected"
exit "$status"

#!/usr/bin/env bash
# The macOS CI workflow and the two scripts it runs around the kit, here
# where no Mac is:
#   1. every workflow of .github/workflows/ passes the validator that
#      scripts/setup.sh installs (@action-validator/cli, the workflow schema),
#      and each planted fault of a table is refused by it;
#   2. the workflow's kit grants its host before it starts, and the report
#      is kept and judged even after a failed step;
#   3. scripts/ci-report-gate.sh fails a run without a report, with no case,
#      with every case skipped or manual, or with a failed case;
#   4. scripts/ci-grant-macos.sh, with csrutil, plutil, codesign, csreq, sudo
#      and launchctl as stubs and sqlite3 real, writes its rows for the host
#      application's bundle identifier and code requirement into TCC
#      databases of both table layouts (before and since macOS 14), touches
#      no other client's row, and writes nothing while System Integrity
#      Protection is on.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
validator=$source_dir/testing/workflow-validator/node_modules/.bin/action-validator
workflow=$source_dir/.github/workflows/macos.yml

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # description command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
fails() { ! "$@" >"$work/out" 2>&1; }

# 1. The validator.
[ -x "$validator" ] || { echo "no validator at $validator (scripts/setup.sh installs it)"; exit 1; }
for file in "$source_dir"/.github/workflows/*.yml; do
  check "$(basename "$file") passes the validator" "$validator" "$file"
done
# Each line: a sed expression that plants one fault in macos.yml.
while IFS= read -r fault; do
  case "$fault" in '' | '#'*) continue ;; esac
  sed "$fault" "$workflow" >"$work/planted.yml"
  if cmp -s "$workflow" "$work/planted.yml"; then
    echo "FAILED: the fault '$fault' changes nothing in macos.yml"; failures=$((failures + 1)); continue
  fi
  check "the validator refuses: $fault" fails "$validator" "$work/planted.yml"
done <<'FAULTS'
# a misspelt key of a job, of a step, of the triggers
s/^    runs-on: macos-14$/    runs_on: macos-14/
s/^        if: always()$/        when: always()/
s/^  pull_request:$/  pull-request:/
# a value of the wrong type
s/^    timeout-minutes: 45$/    timeout-minutes: forty-five/
s/^          if-no-files-found: error$/          if-no-files-found: [error]/
# a step with neither run nor uses
s/^      - uses: actions\/checkout@v4$/      - checkout: actions\/checkout@v4/
FAULTS

line_of() { grep -n -F -- "$1" "$workflow" | head -n 1 | cut -d: -f1; }
# 2. What the validator cannot know: the kit grants its host before it
# starts, and the report is kept and judged even after a failed step.
kit=$(line_of 'run: scripts/verify-macos.sh ')
keep=$(line_of '- name: Keep the report')
gate=$(line_of 'run: scripts/ci-report-gate.sh build-verify/report')
check "the kit runs the grant on its host before starting it" \
  grep -q -- '--before-start scripts/ci-grant-macos.sh' <(sed -n "${kit:-0}p" "$workflow")
check "the report is kept after a failed step" test "$(sed -n "$((keep + 1))p" "$workflow")" = "        if: always()"
check "the kept folder is the kit's report" grep -q -x '          path: build-verify/report' "$workflow"
check "the report is judged after a failed step" test "$(sed -n "$((gate - 1))p" "$workflow")" = "        if: always()"
check "both jobs run on the Apple-silicon image" test "$(grep -c '^    runs-on: macos-14$' "$workflow")" -eq 2

# 3. The report gate, on reports in the kit's JUnit form.
report() {  # dir verdict... (passed, failed, skipped, manual)
  local dir=$1 verdict
  shift
  mkdir -p "$dir"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites name="verify-macos" tests="'$#'">'
    echo '  <testsuite name="verify-macos.eventkit">'
    for verdict in "$@"; do
      echo '    <testcase classname="input" name="case-'"$verdict"'" time="0.010">'
      case "$verdict" in
        failed) echo '      <failure message="observed">expected: x'; echo 'observed: y</failure>' ;;
        skipped) echo '      <skipped message="needs a second display"/>' ;;
        manual) echo '      <skipped message="manual: read the prompt"/>' ;;
      esac
      echo '      <system-out>expected: x'
      echo 'observed: y</system-out>'
      echo '    </testcase>'
    done
    echo '  </testsuite>'
    echo '</testsuites>'
  } >"$dir/report.xml"
}
gate_script=$source_dir/scripts/ci-report-gate.sh
check "the gate fails without a report" fails bash "$gate_script" "$work/none"
report "$work/empty"
check "the gate fails a report with no case" fails bash "$gate_script" "$work/empty"
report "$work/skipped" skipped manual skipped
check "the gate fails a report whose every case was skipped or manual" fails bash "$gate_script" "$work/skipped"
report "$work/failed" passed failed skipped
check "the gate fails a report with a failed case" fails bash "$gate_script" "$work/failed"
report "$work/good" passed skipped manual passed
check "the gate passes a played report" bash "$gate_script" "$work/good"
check "the gate counts what it passed" grep -q -x 'ci-report-gate: 4 cases, 2 passed, 2 skipped or manual' \
  <(bash "$gate_script" "$work/good")

# 4. The grant, against stubs and real TCC-shaped databases.
stubs=$work/stubs
mkdir -p "$stubs" "$work/Host.app/Contents"
cat >"$stubs/csrutil" <<'STUB'
#!/bin/sh
echo "System Integrity Protection status: ${SIP_STATE}."
STUB
cat >"$stubs/plutil" <<'STUB'
#!/bin/sh
echo "com.orbelix.verify-host"
STUB
cat >"$stubs/codesign" <<'STUB'
#!/bin/sh
echo "Executable=$3/Contents/MacOS/host" >&2
# An ad-hoc signature's requirement is implicit, and codesign prints it
# commented out.
echo '# designated => cdhash H"0123456789abcdef0123456789abcdef01234567"'
STUB
# csreq -r- -b FILE: a blob that carries the requirement text it was given.
cat >"$stubs/csreq" <<'STUB'
#!/bin/sh
{ printf '\372\336\014\000'; cat; } >"$3"
STUB
cat >"$stubs/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >>"$CALLS"
exec "$@"
STUB
cat >"$stubs/launchctl" <<'STUB'
#!/bin/sh
echo "launchctl $*" >>"$CALLS"
STUB
chmod +x "$stubs"/*
expected_csreq=$( (printf '\372\336\014\000'; echo 'cdhash H"0123456789abcdef0123456789abcdef01234567"') | od -An -v -tx1 | tr -d ' \n')

# The access table as others report it (every NOT NULL column without a
# default, the strictest reading): before macOS 14, and since.
columns13="service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL,
  auth_value INTEGER NOT NULL, auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL,
  csreq BLOB, policy_id INTEGER, indirect_object_identifier_type INTEGER,
  indirect_object_identifier TEXT NOT NULL, indirect_object_code_identity BLOB,
  flags INTEGER, last_modified INTEGER NOT NULL"
columns17="$columns13, pid INTEGER, pid_version INTEGER, boot_uuid TEXT NOT NULL, last_reminded INTEGER NOT NULL"
make_db() {  # file columns
  sqlite3 "$1" "CREATE TABLE access ($2,
    PRIMARY KEY (service, client, client_type, indirect_object_identifier));"
  # A row of the image's own, which the grant must leave alone.
  sqlite3 "$1" "INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version,
    indirect_object_identifier, last_modified$([ "$2" = "$columns17" ] && echo ', boot_uuid, last_reminded'))
    VALUES ('kTCCServiceAccessibility', 'com.apple.Terminal', 0, 2, 0, 1, 'UNUSED', 1591180502$(
      [ "$2" = "$columns17" ] && echo ", 'UNUSED', 1591180502"));"
}
rows() { sqlite3 "$1" "SELECT service, client, client_type, auth_value, hex(csreq) FROM access ORDER BY client, service;"; }
upper() { tr '[:lower:]' '[:upper:]'; }
hex=$(echo "$expected_csreq" | upper)

for layout in 13 17; do
  dir=$work/tcc$layout
  mkdir -p "$dir"
  cols=columns$layout
  make_db "$dir/system.db" "${!cols}"
  make_db "$dir/user.db" "${!cols}"
  cp "$dir/system.db" "$dir/system.before"
  grant_env=(env PATH="$stubs:$PATH" CALLS="$dir/calls" ORBELIX_TCC_SYSTEM_DB="$dir/system.db"
             ORBELIX_TCC_USER_DB="$dir/user.db" GITHUB_ACTIONS=true)

  check "$layout columns: no grant outside a CI runner, SIP off or not" \
    fails ${grant_env[@]+"${grant_env[@]}"} GITHUB_ACTIONS= SIP_STATE=disabled bash "$source_dir/scripts/ci-grant-macos.sh" "$work/Host.app"
  check "$layout columns: it says why" grep -q 'not on a CI runner' "$work/out"
  check "$layout columns: and writes nothing there" cmp -s "$dir/system.db" "$dir/system.before"

  check "$layout columns: no grant while System Integrity Protection is on" \
    fails ${grant_env[@]+"${grant_env[@]}"} SIP_STATE=enabled bash "$source_dir/scripts/ci-grant-macos.sh" "$work/Host.app"
  check "$layout columns: it says why" grep -q 'System Integrity Protection is not disabled' "$work/out"
  check "$layout columns: and writes nothing" cmp -s "$dir/system.db" "$dir/system.before"

  check "$layout columns: the grant runs with System Integrity Protection off" \
    ${grant_env[@]+"${grant_env[@]}"} SIP_STATE=disabled bash "$source_dir/scripts/ci-grant-macos.sh" "$work/Host.app"
  printf '%s\n' \
    "kTCCServiceAccessibility|com.apple.Terminal|0|2|" \
    "kTCCServiceAccessibility|com.orbelix.verify-host|0|2|$hex" \
    "kTCCServicePostEvent|com.orbelix.verify-host|0|2|$hex" >"$dir/system.want"
  { cat "$dir/system.want"; echo "kTCCServiceCalendar|com.orbelix.verify-host|0|2|$hex"; } |
    sort -t'|' -k2,2 -k1,1 >"$dir/user.want"
  check "$layout columns: the system rows name the host application only" diff "$dir/system.want" <(rows "$dir/system.db")
  check "$layout columns: the user rows name the host application only" diff "$dir/user.want" <(rows "$dir/user.db")
  check "$layout columns: the system database is written as root" grep -q "^sudo sqlite3 $dir/system.db BEGIN;" "$dir/calls"
  check "$layout columns: the system tccd restarts, as root" grep -q -x 'sudo launchctl kickstart -k system/com.apple.tccd' "$dir/calls"
  check "$layout columns: the user's tccd restarts" grep -q -x "launchctl kickstart -k gui/$(id -u)/com.apple.tccd" "$dir/calls"
done

if [ "$failures" -ne 0 ]; then
  echo "macos_workflow_test: $failures checks failed"
  exit 1
fi
echo "macos_workflow_test: every check passed"

#!/usr/bin/env bash
# Builds and runs every test, as stages, and ends with one summary line per
# stage, the tests each skipped with the reason, and the last line
# "test.sh: N passed, N failed" (stages). Every stage runs even after one has
# failed, so that one run shows every failure; test.sh then exits 1.
#
# The stages, in order (SKIP_<NAME>=1 leaves one out; JOBS overrides the
# number of parallel jobs):
#   lint         the scripts run under a Mac's bash 3.2, and shellcheck
#                (scripts/lint-scripts.sh; SKIP_LINT)
#   apple-check  compiles the Apple-target code for the Apple target
#                (scripts/apple-check.sh; Linux; SKIP_APPLE_CHECK)
#   release      the release build (build/) and its tests (Linux)
#   fault-sweep  calendar-bridge's fault sweep over the release build
#                (scripts/fault-sweep.sh, needs strace; Linux; SKIP_SWEEP)
#   sanitize     the same tests under AddressSanitizer and
#                UndefinedBehaviorSanitizer (build-sanitize/; Linux;
#                SKIP_SANITIZE)
#   fuzz         a bounded libFuzzer run of every fuzz target (build-fuzz/,
#                FUZZ_SECONDS each, default 30; Linux; SKIP_FUZZ)
#   macos        on a Mac: the macos preset's tests (unit tests and the
#                Apple build's linkage)
#   macos-stand-ins  on a Mac: every test, end to end included, against the
#                stand-in build (build-stand-ins/)
#   node-client  the Node.js package (clients/node): tsc --strict, then its
#                node:test tests against the stand-in build's programs
#                (scripts/test-node-client.sh; SKIP_NODE_CLIENT)
# With CI=true the builds treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

system=$(uname -s)
jobs=${JOBS:-$(getconf _NPROCESSORS_ONLN)}
werror=()
[ "${CI:-}" = "true" ] && werror=(-DORBELIX_WERROR=ON)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_preset() {
  cmake --preset "$1" ${werror[@]+"${werror[@]}"} >/dev/null &&
    cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs"
}

summary=()
passed=0
failed=0

# The reason a skipped test gave: the line after GoogleTest's "<file>:<line>:
# Skipped", else the last line of its output, from ctest's log of the run.
skip_reason() {  # ctest-log test-name
  awk -v want="$2" '
    /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, " Test: ") + 7); output = 0; next }
    current != want { next }
    /^Output:$/ { output = 1; getline; next }
    /^<end of output>$/ { output = 0; next }
    output { if (take) { reason = $0; take = 0 } if ($0 ~ /: Skipped$/) take = 1; if ($0 != "") last = $0 }
    END { print (reason != "" ? reason : last) }' "$1"
}

# What a stage counted, from its log: ctest's figures (with the failed tests
# and the skipped ones with their reasons, one a line below), else the
# stage's own verdict line ("<name>: ...").
stage_detail() {  # log
  local ran failures project name skipped=0
  ran=$(sed -n 's/.*tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\2 \1/p' "$1" | tail -n 1)
  if [ -z "$ran" ]; then
    sed -n 's/^[a-z][a-z -]*: \([0-9a-z].*\)$/\1/p' "$1" | tail -n 1
    return 0
  fi
  project=$(sed -n 's/^Test project //p' "$1" | tail -n 1)
  skipped=$(grep -Ec '^[[:space:]]+[0-9]+ - [^ ]+ \(Skipped\)$' "$1" || true)
  failures=${ran#* }
  echo "${ran% *} tests, $failures failed, $skipped skipped"
  sed -n -E 's/^[[:space:]]+[0-9]+ - ([^ ]+) \(([^()]*)\)$/\1 \2/p' "$1" |
    while read -r name state; do
      case "$state" in
        Skipped) echo "    skipped: $name: $(skip_reason "$project/Testing/Temporary/LastTest.log" "$name")" ;;
        *) echo "    $(echo "$state" | tr "[:upper:]" "[:lower:]"): $name" ;;
      esac
    done
}

# stage NAME SKIP_VARIABLE SYSTEM COMMAND [ARGUMENT...]: runs COMMAND as the
# stage NAME, unless $SKIP_VARIABLE is 1 ("-": none) or this is not SYSTEM
# (Linux, Darwin, or any), and records its line of the summary.
stage() {
  local name=$1 skip=$2 only=$3 status=0 started=$SECONDS log
  shift 3
  if [ "$only" != any ] && [ "$only" != "$system" ]; then
    summary+=("$(printf '%-16s skipped (%s only)' "$name" "$only")")
    return 0
  fi
  if [ "$skip" != - ] && [ "${!skip:-}" = 1 ]; then
    summary+=("$(printf '%-16s skipped (%s=1)' "$name" "$skip")")
    return 0
  fi
  echo "== test.sh: $name"
  log=$logs/$name.log
  "$@" </dev/null 2>&1 | tee "$log" || status=$?
  local verdict=passed
  if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else verdict=failed; failed=$((failed + 1)); fi
  summary+=("$(printf '%-16s %s in %d s: %s' "$name" "$verdict" $((SECONDS - started)) "$(stage_detail "$log")")")
}

#     name             skipped by        on      command
stage lint             SKIP_LINT         any     scripts/lint-scripts.sh
stage apple-check      SKIP_APPLE_CHECK  Linux   scripts/apple-check.sh
stage release          -                 Linux   run_preset default
stage fault-sweep      SKIP_SWEEP        Linux   env SWEEP_JOBS="$jobs" scripts/fault-sweep.sh
stage sanitize         SKIP_SANITIZE     Linux   run_preset sanitize
stage fuzz             SKIP_FUZZ         Linux   scripts/fuzz.sh
stage macos            -                 Darwin  run_preset macos
stage macos-stand-ins  -                 Darwin  run_preset macos-stand-ins
stage node-client      SKIP_NODE_CLIENT  any     scripts/test-node-client.sh

echo
echo "== test.sh: summary"
printf '%s\n' ${summary[@]+"${summary[@]}"}
echo "test.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Builds and runs every test: the release build (build/), then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/),
# then a bounded libFuzzer run of every fuzz target (build-fuzz/). The fault
# sweep of calendar-bridge runs after the release tests (SKIP_SWEEP=1 leaves
# it out).
# FUZZ_SECONDS (default 30) bounds each fuzz run; SKIP_FUZZ=1 or
# SKIP_SANITIZE=1 leave those stages out on a developer machine.
# First of all, scripts/apple-check.sh compiles the Apple-target code for the
# Apple target (SKIP_APPLE_CHECK=1 leaves it out). On a Mac it runs the
# macos preset's tests (unit tests and the Apple build's linkage) and then
# every test, end to end included, against the stand-in build
# (macos-stand-ins); the Linux-side Apple check, the fault sweep (strace),
# the sanitizer and the fuzz stages are Linux-only. JOBS overrides the number
# of parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${JOBS:-$(getconf _NPROCESSORS_ONLN)}
werror=()
[ "${CI:-}" = "true" ] && werror=(-DORBELIX_WERROR=ON)

run_preset() {
  cmake --preset "$1" "${werror[@]}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

if [ "$(uname -s)" = Darwin ]; then
  run_preset macos
  run_preset macos-stand-ins
  exit 0
fi

[ "${SKIP_APPLE_CHECK:-}" = "1" ] || scripts/apple-check.sh
run_preset default
[ "${SKIP_SWEEP:-}" = "1" ] || SWEEP_JOBS="$jobs" scripts/fault-sweep.sh
[ "${SKIP_SANITIZE:-}" = "1" ] || run_preset sanitize
[ "${SKIP_FUZZ:-}" = "1" ] || scripts/fuzz.sh

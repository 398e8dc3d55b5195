#!/usr/bin/env bash
# Builds and runs every test: the release build (build/), then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/),
# then a bounded libFuzzer run of every fuzz target (build-fuzz/). The fault
# sweep of calendar-bridge runs after the release tests (SKIP_SWEEP=1 leaves
# it out).
# FUZZ_SECONDS (default 30) bounds each fuzz run; SKIP_FUZZ=1 or
# SKIP_SANITIZE=1 leave those stages out on a developer machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
werror=()
[ "${CI:-}" = "true" ] && werror=(-DORBELIX_WERROR=ON)

run_preset() {
  cmake --preset "$1" "${werror[@]}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

run_preset default
[ "${SKIP_SWEEP:-}" = "1" ] || SWEEP_JOBS="$jobs" scripts/fault-sweep.sh
[ "${SKIP_SANITIZE:-}" = "1" ] || run_preset sanitize
[ "${SKIP_FUZZ:-}" = "1" ] || scripts/fuzz.sh

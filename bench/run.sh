#!/usr/bin/env bash
# Process-level benchmarks: builds the release helpers, then runs every
# bench/*.sh script. Each prints medians and ratios against a floor program
# measured in the same run (these machines are shared and noisy).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(getconf _NPROCESSORS_ONLN)" >/dev/null
bench/optimised.sh build
mkdir -p bench/out
for b in bench/*.sh; do
  case "$(basename "$b")" in run.sh|optimised.sh) continue ;; esac
  echo "== $(basename "$b" .sh)"
  bash "$b"
done

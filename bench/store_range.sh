#!/usr/bin/env bash
# The stand-in store's range query over a large calendar (in process).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/bench/store_range_bench ]; then
  echo "store_range_bench not built (Google Benchmark missing?)" >&2
  exit 1
fi
build/bench/store_range_bench --benchmark_out=bench/out/store_range.json --benchmark_out_format=json \
  | grep -E '_median|^Benchmark|^-'

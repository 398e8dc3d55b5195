#!/usr/bin/env bash
# Builds the three helpers and plays a short session with each, the way the
# desktop application does, showing every line as it crosses the pipe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
for part in scripts/demo/*.sh; do
  bash "$part"
done

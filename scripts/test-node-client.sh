#!/usr/bin/env bash
# The Node.js package, clients/node, as a stage of scripts/test.sh: builds it
# with tsc (strict, no errors allowed) from the dev dependencies that
# scripts/setup.sh installed from its lock file, then runs its tests
# (node --test) against the programs of the stand-in build. Needs no network.
#
#   scripts/test-node-client.sh [<bin dir>]
#       default: build/bin on Linux, build-stand-ins/bin on a Mac
#
# Ends with the line "node-client: N tests, N failed"; exits 1 on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -gt 0 ]; then
  bin=$1
elif [ "$(uname -s)" = Darwin ]; then
  bin=$root/build-stand-ins/bin
else
  bin=$root/build/bin
fi
if [ ! -x "$bin/calendar-bridge" ]; then
  echo "node-client: no programs in $bin: build the stand-in preset first"
  exit 1
fi
cd clients/node
if [ ! -x node_modules/.bin/tsc ]; then
  echo "node-client: no node_modules: run scripts/setup.sh (npm ci from the lock file)"
  exit 1
fi

rm -rf dist build-test
status=0
node_modules/.bin/tsc -p tsconfig.json || status=$?
[ "$status" -eq 0 ] && { node_modules/.bin/tsc -p tsconfig.test.json || status=$?; }
if [ "$status" -ne 0 ]; then
  echo "node-client: tsc failed"
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
ORBELIX_BIN_DIR=$bin node --test --test-reporter=tap build-test/test/*.test.js 2>&1 | tee "$log" || status=$?
tests=$(sed -n 's/^# tests \([0-9]*\)$/\1/p' "$log" | tail -n 1)
failures=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -n 1)
echo "node-client: ${tests:-0} tests, ${failures:-?} failed"
[ "$status" -eq 0 ] && [ "${failures:-1}" = 0 ] && [ "${tests:-0}" != 0 ]

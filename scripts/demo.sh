#!/usr/bin/env bash
# Builds the three helpers and plays a short session with each, the way the
# desktop application does, showing every line as it crosses the pipe.
# The build's output goes to a log; when the build fails, its last lines are
# shown and the demo stops with the build's status.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

log=$(mktemp)
build() {
  cmake --preset default && cmake --build --preset default -j "$(getconf _NPROCESSORS_ONLN)"
}
echo "demo: building the helpers in build/ (the first build takes about a minute) ..."
status=0
build >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: the build failed (status $status); its last lines:" >&2
  tail -n 60 "$log" >&2
  echo "demo: the whole output is in $log" >&2
  exit "$status"
fi
rm -f "$log"
echo "demo: built."
for part in scripts/demo/*.sh; do
  echo
  bash "$part"
done

#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each one for
# FUZZ_SECONDS (default 30), several at a time. Fails if any target finds a
# crash, a leak or undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

seconds=${FUZZ_SECONDS:-30}
cores=$(getconf _NPROCESSORS_ONLN)
werror=()
[ "${CI:-}" = "true" ] && werror=(-DORBELIX_WERROR=ON)
cmake --preset fuzz ${werror[@]+"${werror[@]}"} >/dev/null
cmake --build --preset fuzz -j "$cores"

shopt -s nullglob
targets=(build-fuzz/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi

logs=$(mktemp -d)
pids=()
for t in ${targets[@]+"${targets[@]}"}; do
  name=$(basename "$t")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz-seeds/$name" ] && seeds=("fuzz-seeds/$name")
  "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$logs/$name-" "$corpus" ${seeds[@]+"${seeds[@]}"} </dev/null >"$logs/$name.log" 2>&1 &
  pids+=("$!:$name")
  # Keep at most nproc runs going at once.
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do sleep 1; done
done

failed=0
for entry in ${pids[@]+"${pids[@]}"}; do
  pid=${entry%%:*}; name=${entry#*:}
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$name.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $name ok ($runs runs in ${seconds}s)"
  else
    echo "fuzz: $name FAILED"; tail -n 40 "$logs/$name.log"; failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#pids[@]} - failed)) passed, $failed failed (${seconds}s each)"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# bench/optimised.sh <build dir>: fails, saying why, unless the build's C++
# flags optimise (a build type and an -O level other than -O0 or -Og, the
# last -O of the general and the build type's flags deciding, as in the
# compiler). An unoptimised build measures 2-3 times slower than the shipped
# programs, so every ratio of bench/ would mean nothing.
set -euo pipefail
cache=$1/CMakeCache.txt
if [ ! -f "$cache" ]; then
  echo "bench: $1 is not a configured build (no CMakeCache.txt)" >&2
  exit 1
fi
value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
type=$(value CMAKE_BUILD_TYPE)
upper=$(printf '%s' "$type" | tr '[:lower:]' '[:upper:]')
flags=$(value CMAKE_CXX_FLAGS)
if [ -n "$type" ]; then flags="$flags $(value "CMAKE_CXX_FLAGS_$upper")"; fi
level=$(printf '%s\n' "$flags" | grep -oE -- '(^| )-O[0-9a-z]*' | tail -n 1 | tr -d ' ' || true)
case "$level" in
  ""|-O0|-Og)
    echo "bench: $1 is not optimised (build type '${type:-none}', ${level:-no -O flag}); the ratios would not be those of the shipped programs. Configure it with 'cmake --preset default'." >&2
    exit 1 ;;
esac

#!/usr/bin/env bash
# Compiles the code that Apple builds use for the Apple target, here on Linux:
# clang++ -fsyntax-only -Wall -Wextra -Werror for arm64-apple-macos11 (the
# agents' folders) or arm64-apple-macos13 (calendar-bridge/), against LLVM's
# libc++ with Apple's availability annotations turned on, a C library's
# headers (glibc for arm64) and our own declarations of the Apple calls used
# (apple-check/include/<Framework>/<Framework>.h, each call written from
# Apple's documentation with its address and first macOS version).
#
# What it compiles:
#   - every *_macos.cpp and *_macos.mm in a subsystem folder, found by name
#     (.mm as Objective-C++ with ARC);
#   - the shared files marked "check" in apple-check/files.txt. Every shared
#     source of the subsystem folders and of testing/ (not _linux, _test,
#     _fuzz) must be listed
#     there, as "check" or as "skip" with the reason, so a new file is never
#     left out silently.
# To add a framework: apple-check/include/<Framework>/<Framework>.h, declaring
# only the calls used (the host-compiled adapter tests use this folder too).
# To fill a gap of the C library headers (something Apple's libc has and
# glibc's lacks): apple-check/libc/ (darwin_libc.h is included first in
# every checked file; a missing header goes there under its own name).
#
# It catches type errors, misspelled calls and selectors, ARC and block
# errors and calls the deployment target lacks; it cannot catch a declaration
# of ours that differs from the SDK, nor anything at run time.
# APPLE_CHECK_JOBS (default 6) compiles that many files at once.
set -euo pipefail
cd "$(dirname "$0")/.."

clangxx=$(command -v clang++ || true)
llvm_dir=$(dirname "$(dirname "$(readlink -f "${clangxx:-/nonexistent}")")")
libcxx=$llvm_dir/include/c++/v1
libc=/usr/aarch64-linux-gnu/include
if [ -z "$clangxx" ] || [ ! -f "$libcxx/__config_site" ] || [ ! -d "$libc" ]; then
  echo "apple-check: needs clang++, libc++ headers and arm64 C headers (scripts/setup.sh)" >&2
  exit 1
fi

out=build-apple-check
rm -rf "$out"
mkdir -p "$out/libcxx" "$out/include" "$out/logs"
# Debian's libc++ is configured without Apple's availability annotations;
# the same configuration with them on is what an Apple SDK's libc++ has.
grep -v '_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS' "$libcxx/__config_site" >"$out/libcxx/__config_site"
# Header-only libraries from the system include folder, without the rest of
# it (its C headers are x86-64 glibc's).
ln -s /usr/include/nlohmann "$out/include/nlohmann"
# SQLite's public header, which the macOS SDK ships as well (for the stand-in
# store of the macos-stand-ins build).
ln -s /usr/include/sqlite3.h "$out/include/sqlite3.h"
# The version header that CMake generates, from the same template and
# project(VERSION).
version=$(sed -n 's/^project(orbelix_helpers VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "apple-check: no project(VERSION) in CMakeLists.txt" >&2; exit 1; }
# The build kind is a release's, as the files checked are the real system
# services' (the stand-ins' words change only the string). The revision
# header, which the build makes with cmake/revision.cmake, is made by it here
# too, without git (its text is then "unknown").
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@ORBELIX_BUILD_KIND@/release/" program/version.h.in >"$out/include/version.h"
cmake -DSOURCE_DIR="$PWD" -DGIT= -DOUTPUT="$out/include/revision.h" -P cmake/revision.cmake

# program/ is shared by all three; the agents' target is the lower one.
agents=(program agent-frame monitor-agent input-agent)
# The kit (verify/, its floor and its host application) starts calendar-bridge
# and shares its minimum.
calendar=(calendar-bridge verify verify/floor verify/host)
# Test support, which a Mac builds too (the tests and the end-to-end runner).
support=(testing)
target_of() {
  local folder=${1%%/*}
  for f in ${agents[@]+"${agents[@]}"} ${support[@]+"${support[@]}"}; do [ "$folder" = "$f" ] && { echo arm64-apple-macos11; return; }; done
  for f in ${calendar[@]+"${calendar[@]}"}; do [ "$folder" = "$f" ] && { echo arm64-apple-macos13; return; }; done
  echo none
}

# The files: platform ones by name, shared ones from the list.
# listed: the paths the list names, one a line (bash 3.2 has no
# associative arrays).
listed=
files=()
while read -r verdict path reason; do
  case "$verdict" in ''|'#'*) continue ;; esac
  [ -f "$path" ] || { echo "apple-check: apple-check/files.txt names a missing file: $path" >&2; exit 1; }
  listed="$listed$path"$'\n'
  if [ "$verdict" = check ]; then
    files+=("$path")
  elif [ "$verdict" != skip ] || [ -z "$reason" ]; then
    echo "apple-check: apple-check/files.txt: '$verdict $path' is neither 'check' nor 'skip <reason>'" >&2
    exit 1
  fi
done <apple-check/files.txt

unlisted=0
for folder in ${agents[@]+"${agents[@]}"} ${calendar[@]+"${calendar[@]}"} ${support[@]+"${support[@]}"}; do
  for path in "$folder"/*.cpp "$folder"/*.mm; do
    [ -f "$path" ] || continue
    name=$(basename "$path")
    case "$name" in
      *_macos.cpp|*_macos.mm) files+=("$path") ;;
      *_linux.cpp|*_linux_*.cpp|*_test.cpp|*_fuzz.cpp) ;;
      *) if ! grep -Fxq -- "$path" <<<"$listed"; then
           echo "apple-check: $path is in neither list of apple-check/files.txt (check, or skip with a reason)" >&2
           unlisted=1
         fi ;;
    esac
  done
done
while IFS= read -r path; do
  if [ "$(target_of "$path")" = none ]; then
    echo "apple-check: $path has no Apple target here (add its folder to scripts/apple-check.sh)" >&2
    unlisted=1
  fi
done < <(find . -path ./build\* -prune -o \( -name '*_macos.cpp' -o -name '*_macos.mm' \) -print | sed 's|^\./||')
[ "$unlisted" -eq 0 ] || exit 1

# glibc's headers are read as POSIX with the BSD additions (_DEFAULT_SOURCE),
# which is roughly what Apple's C library has, and without GNU extensions
# (pipe2 and the like), which it does not have.
check_one() {
  local path=$1 target=$2 log=$3
  local folder=${path%%/*}
  local lang=(-x c++)
  [[ "$path" == *.mm ]] && lang=(-x objective-c++ -fobjc-arc)
  local includes=(-I "$folder" -I program)
  [ "$target" = arm64-apple-macos11 ] && includes+=(-I agent-frame)
  # The kit reaches the stand-in store's headers and the tests' support code.
  [ "$folder" = verify ] && includes+=(-I calendar-bridge -I testing -I verify/floor)
  "$clangxx" -target "$target" ${lang[@]+"${lang[@]}"} -std=c++20 -fsyntax-only \
    -Wall -Wextra -Werror -Wunguarded-availability \
    -nostdlibinc -nostdinc++ \
    -isystem "$out/libcxx" -isystem "$libcxx" -isystem apple-check/libc -isystem "$libc" \
    -I apple-check/include -isystem "$out/include" ${includes[@]+"${includes[@]}"} \
    -include apple-check/libc/darwin_libc.h \
    -U__nonnull -D_DEFAULT_SOURCE \
    "$path" >"$log" 2>&1
}

jobs=${APPLE_CHECK_JOBS:-6}
pids=()
for path in ${files[@]+"${files[@]}"}; do
  log=$out/logs/$(echo "$path" | tr / _).log
  check_one "$path" "$(target_of "$path")" "$log" &
  pids+=("$!:$path:$log")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.1; done
done

failed=0
for entry in ${pids[@]+"${pids[@]}"}; do
  IFS=: read -r pid path log <<<"$entry"
  if ! wait "$pid"; then
    echo "apple-check: $path ($(target_of "$path")) FAILED"
    cat "$log"
    failed=$((failed + 1))
  fi
done
echo "apple-check: $((${#files[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]

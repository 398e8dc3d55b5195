#!/usr/bin/env bash
# Builds the three helpers with the macos preset's settings in a folder of
# its own, build-package/ (removed and made anew each run, so nothing comes
# from an earlier configuration), and writes them, signed for distribution,
# with a checksum list, to one folder (dist/macos unless --output says
# otherwise):
#   scripts/package-macos.sh [--dry-run] [--output DIR] [IDENTITY]
# IDENTITY is the signing identity as codesign takes it ("Developer ID
# Application: ..." or its SHA-1 hash), else $ORBELIX_SIGNING_IDENTITY.
# Before anything is copied or signed, each built program is checked for what
# it is, not for what the CMake cache says: its --version must say exactly
# "build: release" (not stand-ins, sanitizers or fuzzing), and otool -L must
# list no SQLite and no sanitizer runtime among what it links. A program that
# fails either is refused: exit 1, and a line naming it and what it reported.
# Each helper is signed on its own (no --deep) with the hardened runtime
# (--options runtime), a secure timestamp (--timestamp, which needs the
# network), the identifier com.orbelix.<program>, and for calendar-bridge the
# calendars entitlement of calendar-bridge/calendar-bridge.entitlements;
# then each signature is verified (codesign --verify --strict) and
# SHA256SUMS written (shasum -a 256). The application that embeds the
# helpers is signed after them: docs/macos.md.
#
# Runs only on a Mac. --dry-run (anywhere) prints the commands it would run,
# one a line, quoted for a shell, and runs none of those that build, copy or
# sign. It does run the checks, which only read, on programs already in
# build-package/bin (a build left there), and refuses as a real run would.
set -euo pipefail
cd "$(dirname "$0")/.."

dry_run=0
out=dist/macos
identity=${ORBELIX_SIGNING_IDENTITY:-}
usage() { echo "usage: scripts/package-macos.sh [--dry-run] [--output DIR] [IDENTITY]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --dry-run) dry_run=1 ;;
    --output) [ $# -ge 2 ] || usage; out=$2; shift ;;
    -*) usage ;;
    *) identity=$1 ;;
  esac
  shift
done
[ -n "$identity" ] || { echo "package-macos: no signing identity (argument or ORBELIX_SIGNING_IDENTITY)" >&2; usage; }
if [ "$dry_run" -eq 0 ] && [ "$(uname -s)" != Darwin ]; then
  echo "package-macos: runs on a Mac only (--dry-run prints the commands)" >&2
  exit 1
fi

# A word as a shell reads it back: as it is when it is plain, else in
# single quotes.
quote() {
  case "$1" in
    '') printf "''" ;;
    *[!A-Za-z0-9_./:=@%+,-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
  esac
}
# The command line of the words given.
line() {
  local word first=1
  for word in "$@"; do
    [ "$first" -eq 1 ] || printf ' '
    quote "$word"
    first=0
  done
}
# run COMMAND...: prints the command; runs it unless this is a dry run.
run() {
  line "$@"
  echo
  [ "$dry_run" -eq 1 ] || "$@"
}
# run_into DIR FILE COMMAND...: the same, with COMMAND run in DIR and its
# output written to FILE there.
run_into() {
  local dir=$1 file=$2
  shift 2
  printf '(cd %s && %s >%s)\n' "$(quote "$dir")" "$(line "$@")" "$(quote "$file")"
  [ "$dry_run" -eq 1 ] || (cd "$dir" && "$@" >"$file")
}

programs="monitor-agent input-agent calendar-bridge"
build='build-package'

refuse() {
  echo "package-macos: refusing to sign $1: $2" >&2
  exit 1
}
# check NAME: the built program NAME must be a release build. Prints the
# commands it reads with; in a dry run, a program not built is not checked.
check() {
  local name=$1 path=$build/bin/$1 answer first kind links
  line "$path" --version
  echo
  line otool -L "$path"
  echo
  if [ "$dry_run" -eq 1 ] && [ ! -e "$path" ]; then
    return 0
  fi
  answer=$("$path" --version </dev/null 2>/dev/null) || refuse "$name" "--version failed"
  first=$(printf '%s\n' "$answer" | sed -n 1p)
  kind=$(printf '%s\n' "$answer" | sed -n 3p)
  case "$first" in
    "$name "*) ;;
    *) refuse "$name" "its --version names another program: \"$first\"" ;;
  esac
  [ -n "$kind" ] || refuse "$name" "its --version tells no build kind (it begins \"$first\")"
  [ "$kind" = "build: release" ] || refuse "$name" "it reports \"$kind\", not \"build: release\""
  # The second, independent check: what the program links. The stand-in
  # store links SQLite; the sanitizers link clang's runtime libraries (a fuzzing
  # build is compiled with AddressSanitizer too, libFuzzer itself is static).
  if ! command -v otool >/dev/null; then
    [ "$dry_run" -eq 1 ] && return 0
    refuse "$name" "otool is missing (xcode-select --install)"
  fi
  # The first line is the program's own path.
  links=$(otool -L "$path" | sed 1d) || refuse "$name" "otool -L failed"
  case "$links" in
    *libsqlite3*) refuse "$name" "it links SQLite (the stand-in calendar store)" ;;
    *libclang_rt.*) refuse "$name" "it links a sanitizer runtime (libclang_rt)" ;;
  esac
}

run rm -rf "$build"
run cmake --preset macos -B "$build"
# shellcheck disable=SC2086 # the program names are words
run cmake --build "$build" --target $programs
for program in $programs; do
  check "$program"
done
run mkdir -p "$out"
for program in $programs; do
  run cp "$build/bin/$program" "$out/$program"
done
for program in $programs; do
  entitlements=()
  [ "$program" = calendar-bridge ] && entitlements=(--entitlements calendar-bridge/calendar-bridge.entitlements)
  run codesign --force --sign "$identity" --options runtime --timestamp \
    --identifier "com.orbelix.$program" ${entitlements[@]+"${entitlements[@]}"} "$out/$program"
done
for program in $programs; do
  run codesign --verify --strict --verbose=2 "$out/$program"
done
# shellcheck disable=SC2086 # the program names are words
run_into "$out" SHA256SUMS shasum -a 256 $programs

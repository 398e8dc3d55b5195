#!/usr/bin/env bash
# Builds the three helpers with the macos preset's settings in a folder of
# its own, build-package/ (removed and made anew each run, so nothing comes
# from an earlier configuration), and writes them, signed for distribution,
# with a checksum list, to one folder (dist/macos unless --output says
# otherwise):
#   scripts/package-macos.sh [--dry-run] [--allow-uncommitted] [--output DIR] [IDENTITY]
# IDENTITY is the signing identity as codesign takes it ("Developer ID
# Application: ..." or its SHA-1 hash), else $ORBELIX_SIGNING_IDENTITY.
# Before anything is copied or signed, each built program is checked for what
# it is, not for what the CMake cache says: its --version must answer, within
# 5 seconds, exactly the three lines of a release build of this checkout's
# version and nothing else: "<program> <the project's version in
# CMakeLists.txt>", "revision: " and a commit's 40 or 64 lower-case hex
# digits, "build: release" (not stand-ins, sanitizers or fuzzing), each
# ending with a line feed; and otool -L must list no SQLite and no sanitizer
# runtime among what it links. --allow-uncommitted also takes a revision
# with "-modified" or "unknown" (a build of a work tree that differs from
# its commit, or from outside a checkout), and records that, with the
# programs' revisions, in UNCOMMITTED beside SHA256SUMS. A program that fails
# a check is refused: exit 1, and a line naming it and what it reported.
# Each helper is signed on its own (no --deep) with the hardened runtime
# (--options runtime), a secure timestamp (--timestamp, which needs the
# network), the identifier com.orbelix.<program>, and for calendar-bridge the
# calendars entitlement of calendar-bridge/calendar-bridge.entitlements;
# then each signature is verified (codesign --verify --strict) and
# SHA256SUMS written (shasum -a 256). The application that embeds the
# helpers is signed after them: docs/macos.md.
#
# Runs the programs it checks, so only on an Apple-silicon Mac with macOS 13
# or later (calendar-bridge needs 13): that is checked first. --dry-run
# (anywhere) prints the commands it would run, one a line, quoted for a
# shell, and runs none of those that build, copy or sign. It does run the
# checks, which only read, on programs already in build-package/bin (a build
# left there), and refuses as a real run would.
set -euo pipefail
cd "$(dirname "$0")/.."

dry_run=0
allow_uncommitted=0
out=dist/macos
identity=${ORBELIX_SIGNING_IDENTITY:-}
usage() {
  echo "usage: scripts/package-macos.sh [--dry-run] [--allow-uncommitted] [--output DIR] [IDENTITY]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --dry-run) dry_run=1 ;;
    --allow-uncommitted) allow_uncommitted=1 ;;
    --output) [ $# -ge 2 ] || usage; out=$2; shift ;;
    -*) usage ;;
    *) identity=$1 ;;
  esac
  shift
done
# The programs are run to be checked: they hold arm64 code only, and
# calendar-bridge needs macOS 13. hw.optional.arm64 is 1 on Apple silicon
# also for a shell that runs translated (where uname -m says x86_64).
if [ "$dry_run" -eq 0 ]; then
  system=$(uname -s)
  arm64=$(sysctl -n hw.optional.arm64 2>/dev/null || true)
  release=$(sw_vers -productVersion 2>/dev/null || true)
  major=${release%%.*}
  case "$major" in '' | *[!0-9]*) major=0 ;; esac
  if [ "$system" != Darwin ] || [ "$arm64" != 1 ] || [ "$major" -lt 13 ]; then
    echo "package-macos: needs an Apple-silicon Mac with macOS 13 or later, as it runs the programs it" \
      "checks (calendar-bridge needs macOS 13); this is $system $(uname -m)${release:+, macOS $release}" \
      "(--dry-run prints the commands anywhere)" >&2
    exit 1
  fi
fi
[ -n "$identity" ] || { echo "package-macos: no signing identity (argument or ORBELIX_SIGNING_IDENTITY)" >&2; usage; }
# The version CMake builds the programs with.
version=$(sed -n 's/^project(orbelix_helpers VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt 2>/dev/null || true)
case "$version" in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) echo "package-macos: the project's version cannot be read from CMakeLists.txt" >&2; exit 1 ;;
esac
# Where the programs' answers are kept while they are checked (by path: rm
# may be any program on the PATH).
scratch=$(mktemp -d)
trap '/bin/rm -rf "$scratch"' EXIT

source scripts/command-line.bash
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
# How long a program may take to answer --version, which reads and touches
# nothing.
version_seconds=5
# answer NAME FILE: NAME's --version, its bytes as they are in FILE; refuses
# a program that fails or has not answered within version_seconds (killed).
answer() {
  local name=$1 file=$2 pid tenths=0 status=0
  "$build/bin/$name" --version </dev/null >"$file" 2>/dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$tenths" -ge $((version_seconds * 10)) ]; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      refuse "$name" "its --version did not answer within $version_seconds seconds"
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || refuse "$name" "--version failed (exit status $status)"
}
# Whether the text is a full commit hash: 40 (SHA-1) or 64 (SHA-256)
# lower-case hex digits.
is_commit() {
  case "$1" in '' | *[!0-9a-f]*) return 1 ;; esac
  [ ${#1} -eq 40 ] || [ ${#1} -eq 64 ]
}
uncommitted=()  # "<program>: <revision>" of each one --allow-uncommitted took
# check NAME: the built program NAME must be a release build of this
# version. Prints the commands it reads with; in a dry run, a program not
# built is not checked.
check() {
  local name=$1 path=$build/bin/$1 file bad first second kind revision links
  line "$path" --version
  echo
  line otool -L "$path"
  echo
  if [ "$dry_run" -eq 1 ] && [ ! -e "$path" ]; then
    return 0
  fi
  file=$scratch/$name.version
  answer "$name" "$file"
  # The answer is judged as bytes: the shell's command substitution would
  # drop a NUL and every line feed at the end, so anything but printable
  # ASCII and line feeds is refused before a line is read, and the lines
  # read are compared, rebuilt, with the whole answer at the end.
  bad=$(LC_ALL=C tr -d '\n -~' <"$file" | wc -c | tr -d ' ')
  [ "$bad" = 0 ] || refuse "$name" "its --version holds bytes other than printable ASCII and line feeds"
  first=$(sed -n 1p "$file")
  second=$(sed -n 2p "$file")
  kind=$(sed -n 3p "$file")
  case "$first" in
    "$name "*) ;;
    *) refuse "$name" "its --version names another program: \"$first\"" ;;
  esac
  [ "$first" = "$name $version" ] ||
    refuse "$name" "its --version says \"$first\", not version $version (CMakeLists.txt)"
  case "$second" in
    "revision: "*) revision=${second#revision: } ;;
    *) refuse "$name" "its --version has no revision line: \"$second\"" ;;
  esac
  if ! is_commit "$revision"; then
    case "$revision" in
      *-modified | unknown)
        { is_commit "${revision%-modified}" || [ "$revision" = unknown ]; } ||
          refuse "$name" "its revision is not 40 or 64 lower-case hex digits: \"$revision\""
        [ "$allow_uncommitted" -eq 1 ] ||
          refuse "$name" "its revision is \"$revision\", not a commit (--allow-uncommitted takes it)"
        uncommitted+=("$name: $revision")
        ;;
      *) refuse "$name" "its revision is not 40 or 64 lower-case hex digits: \"$revision\"" ;;
    esac
  fi
  [ -n "$kind" ] || refuse "$name" "its --version tells no build kind (it begins \"$first\")"
  [ "$kind" = "build: release" ] || refuse "$name" "it reports \"$kind\", not \"build: release\""
  printf '%s\n%s\n%s\n' "$first" "$second" "$kind" >"$file.expected"
  cmp -s "$file.expected" "$file" ||
    refuse "$name" "its --version is not exactly three lines each ending with a line feed"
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
# Beside the checksums: whether programs of an uncommitted work tree were
# taken, and their revisions; no such file for a build of commits.
if [ "$allow_uncommitted" -eq 1 ]; then
  run_into "$out" UNCOMMITTED printf '%s\n' "built with --allow-uncommitted: revisions that are not a commit's" \
    ${uncommitted[@]+"${uncommitted[@]}"}
else
  run rm -f "$out/UNCOMMITTED"
fi

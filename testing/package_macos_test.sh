#!/usr/bin/env bash
# scripts/package-macos.sh --dry-run, on a copy of the script in a scratch
# tree: it prints exactly the commands a Mac runs, quoted for a shell (an
# identity with spaces and a quote, an output folder with a space), and runs
# none of those that build, copy or sign (cmake, codesign, cp, mkdir, rm and
# shasum are stubs that record any call). Programs planted in build-package/
# stand for a build left there: the script runs the checks on them, passes
# release builds of the project's version (a revision of 40 or 64 hex
# digits; -modified and unknown with --allow-uncommitted, recorded beside the
# checksums), and refuses, before anything is copied or signed, a program
# whose --version is anything else, byte for byte (a NUL, another version, a
# line more, a hang), or that links a stand-in or sanitizer library (otool
# is a stub that prints what each program "links"). Without --dry-run it
# refuses to run anywhere but on an Apple-silicon Mac with macOS 13 or later
# (uname, sysctl and sw_vers are stubs that play one).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/stubs
tree=$work/tree
mkdir -p "$stubs" "$tree/scripts"
cp "$source_dir/scripts/package-macos.sh" "$source_dir/scripts/command-line.bash" "$tree/scripts/"
cp "$source_dir/CMakeLists.txt" "$tree/"
version=$(sed -n 's/^project(orbelix_helpers VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
case "$version" in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) echo "no project version in CMakeLists.txt: \"$version\"" >&2; exit 1 ;;
esac
for tool in cmake codesign cp mkdir rm shasum; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
# otool -L PATH: the path, then PATH.links when planted, else libSystem alone.
cat >"$stubs/otool" <<'STUB'
#!/bin/sh
echo "$2:"
if [ -f "$2.links" ]; then cat "$2.links"; else printf '\t/usr/lib/libSystem.B.dylib (compatibility version 1.0.0)\n'; fi
STUB
chmod +x "$stubs/otool"

identity="Developer ID Application: Orbelix O'Brien (AB12CD34EF)"
o="'$stubs/out dir"
i="'Developer ID Application: Orbelix O'\\''Brien (AB12CD34EF)'"
b=build-package/bin
expected="rm -rf build-package
cmake --preset macos -B build-package
cmake --build build-package --target monitor-agent input-agent calendar-bridge
$b/monitor-agent --version
otool -L $b/monitor-agent
$b/input-agent --version
otool -L $b/input-agent
$b/calendar-bridge --version
otool -L $b/calendar-bridge
mkdir -p $o'
cp $b/monitor-agent $o/monitor-agent'
cp $b/input-agent $o/input-agent'
cp $b/calendar-bridge $o/calendar-bridge'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.monitor-agent $o/monitor-agent'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.input-agent $o/input-agent'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.calendar-bridge --entitlements calendar-bridge/calendar-bridge.entitlements $o/calendar-bridge'
codesign --verify --strict --verbose=2 $o/monitor-agent'
codesign --verify --strict --verbose=2 $o/input-agent'
codesign --verify --strict --verbose=2 $o/calendar-bridge'
(cd $o' && shasum -a 256 monitor-agent input-agent calendar-bridge >SHA256SUMS)
rm -f $o/UNCOMMITTED'"

status=0
fail() {
  echo "$1" >&2
  status=1
}

# plant NAME ANSWER [LINKS]: a program that answers --version with the bytes
# of the printf format ANSWER (\n, \r, \0 as printf reads them; "hang":
# never answers), records that it ran, and what otool says it links.
plant() {
  mkdir -p "$tree/$b"
  if [ "$2" = hang ]; then
    # shellcheck disable=SC2016 # $0 and $* are the planted program's own
    printf '#!/bin/sh\necho "$0 $*" >>"%s/ran"\nexec sleep 60\n' "$work" >"$tree/$b/$1"
  else
    # shellcheck disable=SC2059 # the answer is a format on purpose
    printf "$2" >"$tree/$b/$1.answer"
    # shellcheck disable=SC2016 # $0 and $* are the planted program's own
    printf '#!/bin/sh\necho "$0 $*" >>"%s/ran"\nexec cat "$0.answer"\n' "$work" >"$tree/$b/$1"
  fi
  chmod +x "$tree/$b/$1"
  if [ $# -ge 3 ]; then printf '\t%s\n' "$3" >"$tree/$b/$1.links"; fi
}
sha1=$(printf '%040d' 0)
sha256=$(printf '%064d' 0)
# release NAME [REVISION]: the answer format of a release build of NAME.
release() { printf '%s %s\\nrevision: %s\\nbuild: release\\n' "$1" "$version" "${2:-$sha1}"; }
plant_releases() {
  local name
  for name in monitor-agent input-agent calendar-bridge; do plant "$name" "$(release "$name" "${1:-$sha1}")"; done
}

# package CASE [OPTION...]: runs the dry run (with the options given);
# sets printed, err and code.
package() {
  local case=$1
  shift
  rm -f "$stubs/called" "$work/ran"
  code=0
  printed=$(cd "$tree" && PATH="$stubs:$PATH" ORBELIX_SIGNING_IDENTITY='' \
    scripts/package-macos.sh --dry-run "$@" --output "$stubs/out dir" "$identity" 2>"$work/err") || code=$?
  err=$(cat "$work/err")
  if [ -e "$stubs/called" ] || [ -e "$stubs/out dir" ]; then
    fail "$case: package-macos --dry-run ran commands: $(cat "$stubs/called" 2>/dev/null || true)"
  fi
}
expect_printed() {
  if [ "$printed" != "$2" ]; then
    fail "$1: package-macos --dry-run printed:"
    diff <(echo "$2") <(echo "$printed") >&2 || true
  fi
}

# Nothing built: every command, and no check run.
package nothing-built
if [ "$code" -ne 0 ] || [ -n "$err" ]; then fail "nothing-built: exit $code: $err"; fi
expect_printed nothing-built "$expected"

# A release build left there: checked (each program ran) and passed.
plant_releases
package release
if [ "$code" -ne 0 ] || [ -n "$err" ]; then fail "release: exit $code: $err"; fi
expect_printed release "$expected"
for name in monitor-agent input-agent calendar-bridge; do
  grep -qx "$b/$name --version" "$work/ran" 2>/dev/null || fail "release: $name --version was not run"
done

# A release build with SHA-256 revisions: passed alike.
plant_releases "$sha256"
package release-sha256
if [ "$code" -ne 0 ] || [ -n "$err" ]; then fail "release-sha256: exit $code: $err"; fi
expect_printed release-sha256 "$expected"

# Builds of an uncommitted work tree, taken with --allow-uncommitted, which
# writes their revisions beside the checksums instead of removing that file.
plant_releases
plant input-agent "$(release input-agent "$sha1-modified")"
plant calendar-bridge "$(release calendar-bridge unknown)"
package allow-uncommitted --allow-uncommitted
if [ "$code" -ne 0 ] || [ -n "$err" ]; then fail "allow-uncommitted: exit $code: $err"; fi
note="(cd $o' && printf '%s\\n' 'built with --allow-uncommitted: revisions that are not a commit'\\''s' 'input-agent: $sha1-modified' 'calendar-bridge: unknown' >UNCOMMITTED)"
expect_printed allow-uncommitted "$(echo "$expected" | sed '$d')
$note"

# refused CASE NAME ANSWER LINKS REASON [OPTION...]: with NAME planted as
# given and the others as releases, the run stops at NAME's check with exit
# 1 and this line, having printed nothing after it (nothing copied or
# signed).
refused() {
  local case=$1 name=$2 answer=$3 links=$4 reason=$5
  shift 5
  rm -rf "${tree:?}/build-package"
  plant_releases
  plant "$name" "$answer" "$links"
  package "$case" "$@"
  [ "$code" -eq 1 ] || fail "$case: exit $code, expected 1"
  [ "$err" = "package-macos: refusing to sign $name: $reason" ] || fail "$case: said: $err"
  expect_printed "$case" "$(echo "$expected" | sed "\\|^otool -L $b/$name\$|q")"
}
system='/usr/lib/libSystem.B.dylib (compatibility version 1.0.0)'
refused stand-ins calendar-bridge "$(release calendar-bridge | sed 's/release\\n$/stand-ins\\n/')" "$system" \
  'it reports "build: stand-ins", not "build: release"'
refused sanitizers input-agent "$(release input-agent | sed 's/release\\n$/stand-ins sanitizers\\n/')" "$system" \
  'it reports "build: stand-ins sanitizers", not "build: release"'
refused not-exactly-release monitor-agent "$(release monitor-agent | sed 's/release\\n$/released\\n/')" "$system" \
  'it reports "build: released", not "build: release"'
refused a-nul-in-the-kind calendar-bridge "$(release calendar-bridge | sed 's/release\\n$/rel\\0ease\\n/')" "$system" \
  'its --version holds bytes other than printable ASCII and line feeds'
refused cr-line-ends calendar-bridge "$(release calendar-bridge | sed 's/\\n/\\r\\n/g')" "$system" \
  'its --version holds bytes other than printable ASCII and line feeds'
refused two-lines monitor-agent "monitor-agent $version\\nrevision: $sha1\\n" "$system" \
  "its --version tells no build kind (it begins \"monitor-agent $version\")"
refused one-line monitor-agent "monitor-agent $version\\n" "$system" 'its --version has no revision line: ""'
refused another-program calendar-bridge "$(release monitor-agent)" "$system" \
  "its --version names another program: \"monitor-agent $version\""
refused another-version calendar-bridge "calendar-bridge 9.9.9-evil\\nrevision: $sha1\\nbuild: release\\n" "$system" \
  "its --version says \"calendar-bridge 9.9.9-evil\", not version $version (CMakeLists.txt)"
refused a-line-more calendar-bridge "$(release calendar-bridge)more\\n" "$system" \
  'its --version is not exactly three lines each ending with a line feed'
refused no-last-line-feed calendar-bridge "$(release calendar-bridge | sed 's/\\n$//')" "$system" \
  'its --version is not exactly three lines each ending with a line feed'
refused modified calendar-bridge "$(release calendar-bridge "$sha1-modified")" "$system" \
  "its revision is \"$sha1-modified\", not a commit (--allow-uncommitted takes it)"
refused unknown input-agent "$(release input-agent unknown)" "$system" \
  'its revision is "unknown", not a commit (--allow-uncommitted takes it)'
refused short-revision calendar-bridge "$(release calendar-bridge "${sha1%0}")" "$system" \
  "its revision is not 40 or 64 lower-case hex digits: \"${sha1%0}\"" --allow-uncommitted
refused upper-case-revision calendar-bridge "$(release calendar-bridge "ABCDEF${sha1#000000}")" "$system" \
  "its revision is not 40 or 64 lower-case hex digits: \"ABCDEF${sha1#000000}\""
refused short-modified calendar-bridge "$(release calendar-bridge "${sha1%0}-modified")" "$system" \
  "its revision is not 40 or 64 lower-case hex digits: \"${sha1%0}-modified\"" --allow-uncommitted
refused hang input-agent hang "$system" 'its --version did not answer within 5 seconds'
refused links-sqlite calendar-bridge "$(release calendar-bridge)" '/usr/lib/libsqlite3.dylib (compatibility version 9.0.0)' \
  'it links SQLite (the stand-in calendar store)'
refused links-asan input-agent "$(release input-agent)" \
  '@rpath/libclang_rt.asan_osx_dynamic.dylib (compatibility version 0.0.0)' \
  'it links a sanitizer runtime (libclang_rt)'

# A real run checks the Mac first: anything but Apple silicon with macOS 13
# or later is refused before anything runs. A Mac that qualifies goes on to
# the next check (here: no signing identity given).
mac=$work/mac
mkdir -p "$mac"
cat >"$mac/uname" <<'STUB'
#!/bin/sh
case "$1" in -m) echo "$FAKE_MACHINE" ;; *) echo "$FAKE_SYSTEM" ;; esac
STUB
# sysctl -n hw.optional.arm64 and sw_vers -productVersion: nothing, and a
# failure, where the system has no such value.
cat >"$mac/sysctl" <<'STUB'
#!/bin/sh
[ -n "$FAKE_ARM64" ] && echo "$FAKE_ARM64"
STUB
cat >"$mac/sw_vers" <<'STUB'
#!/bin/sh
[ -n "$FAKE_MACOS" ] && echo "$FAKE_MACOS"
STUB
chmod +x "$mac/uname" "$mac/sysctl" "$mac/sw_vers"
# platform CASE SYSTEM MACHINE ARM64 MACOS EXPECTED: a real run, without an
# identity, on the system played; EXPECTED is the first line it writes to
# standard error.
platform() {
  rm -f "$stubs/called"
  local said
  code=0
  said=$(cd "$tree" && PATH="$mac:$stubs:$PATH" FAKE_SYSTEM=$2 FAKE_MACHINE=$3 FAKE_ARM64=$4 FAKE_MACOS=$5 \
    ORBELIX_SIGNING_IDENTITY='' scripts/package-macos.sh 2>&1 >/dev/null) || code=$?
  [ "$(echo "$said" | sed -n 1p)" = "$6" ] || fail "$1: said: $said"
  [ ! -e "$stubs/called" ] || fail "$1: ran commands: $(cat "$stubs/called")"
}
needs="package-macos: needs an Apple-silicon Mac with macOS 13 or later, as it runs the programs it checks (calendar-bridge needs macOS 13); this is"
dry="(--dry-run prints the commands anywhere)"
platform linux Linux x86_64 '' '' "$needs Linux x86_64 $dry"
platform intel-mac Darwin x86_64 0 14.5 "$needs Darwin x86_64, macOS 14.5 $dry"
platform macos-12 Darwin arm64 1 12.7.4 "$needs Darwin arm64, macOS 12.7.4 $dry"
platform no-version Darwin arm64 1 '' "$needs Darwin arm64 $dry"
platform macos-13 Darwin arm64 1 13.0 "package-macos: no signing identity (argument or ORBELIX_SIGNING_IDENTITY)"
platform translated-shell-macos-15 Darwin x86_64 1 15.1 \
  "package-macos: no signing identity (argument or ORBELIX_SIGNING_IDENTITY)"

# The printed identity reads back as the identity given.
read_back=$(eval "printf '%s' $i")
[ "$read_back" = "$identity" ] || fail "quoted identity reads back as: $read_back"
# The entitlements file grants the calendars and nothing else.
entitlements=$source_dir/calendar-bridge/calendar-bridge.entitlements
if ! grep -q '<key>com.apple.security.personal-information.calendars</key>' "$entitlements" ||
   [ "$(grep -c '<key>' "$entitlements")" -ne 1 ] || [ "$(grep -c '<true/>' "$entitlements")" -ne 1 ]; then
  fail "$entitlements: not exactly the calendars entitlement set to true"
fi
[ "$status" -eq 0 ] && echo "package-macos dry run: as expected"
exit "$status"

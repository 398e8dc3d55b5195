#!/usr/bin/env bash
# scripts/package-macos.sh --dry-run, on a copy of the script in a scratch
# tree: it prints exactly the commands a Mac runs, quoted for a shell (an
# identity with spaces and a quote, an output folder with a space), and runs
# none of those that build, copy or sign (cmake, codesign, cp, mkdir, rm and
# shasum are stubs that record any call). Programs planted in build-package/
# stand for a build left there: the script runs the checks on them, passes
# release builds, and refuses, before anything is copied or signed, a
# program whose --version is not a release's or that links a stand-in or
# sanitizer library (otool is a stub that prints what each program "links").
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/stubs
tree=$work/tree
mkdir -p "$stubs" "$tree/scripts"
cp "$source_dir/scripts/package-macos.sh" "$tree/scripts/"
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
(cd $o' && shasum -a 256 monitor-agent input-agent calendar-bridge >SHA256SUMS)"

status=0
fail() {
  echo "$1" >&2
  status=1
}

# plant NAME ANSWER [LINKS]: a program that answers --version with ANSWER
# (and records that it ran), and what otool says it links.
plant() {
  mkdir -p "$tree/$b"
  # shellcheck disable=SC2016 # $0 and $* are the planted program's own
  printf '#!/bin/sh\necho "$0 $*" >>"%s/ran"\nprintf "%%s" "%s"\n' "$work" "$2" >"$tree/$b/$1"
  chmod +x "$tree/$b/$1"
  if [ $# -ge 3 ]; then printf '\t%s\n' "$3" >"$tree/$b/$1.links"; fi
}
release() { printf '%s 1.1.0\nrevision: %s\nbuild: release\n' "$1" "$(printf '%040d' 0)"; }
plant_releases() {
  local name
  for name in monitor-agent input-agent calendar-bridge; do plant "$name" "$(release "$name")"; done
}

# package CASE: runs the dry run; sets printed, err and code.
package() {
  rm -f "$stubs/called" "$work/ran"
  code=0
  printed=$(cd "$tree" && PATH="$stubs:$PATH" ORBELIX_SIGNING_IDENTITY='' \
    scripts/package-macos.sh --dry-run --output "$stubs/out dir" "$identity" 2>"$work/err") || code=$?
  err=$(cat "$work/err")
  if [ -e "$stubs/called" ] || [ -e "$stubs/out dir" ]; then
    fail "$1: package-macos --dry-run ran commands: $(cat "$stubs/called" 2>/dev/null || true)"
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

# refused CASE NAME ANSWER LINKS REASON: with NAME planted as given and the
# others as releases, the run stops at NAME's check with exit 1 and this
# line, having printed nothing after it (nothing copied or signed).
refused() {
  rm -rf "${tree:?}/build-package"
  plant_releases
  plant "$2" "$3" "$4"
  package "$1"
  [ "$code" -eq 1 ] || fail "$1: exit $code, expected 1"
  [ "$err" = "package-macos: refusing to sign $2: $5" ] || fail "$1: said: $err"
  expect_printed "$1" "$(echo "$expected" | sed "\\|^otool -L $b/$2\$|q")"
}
system='/usr/lib/libSystem.B.dylib (compatibility version 1.0.0)'
refused stand-ins calendar-bridge "$(release calendar-bridge | sed 's/release$/stand-ins/')" "$system" \
  'it reports "build: stand-ins", not "build: release"'
refused sanitizers input-agent "$(release input-agent | sed 's/release$/stand-ins sanitizers/')" "$system" \
  'it reports "build: stand-ins sanitizers", not "build: release"'
refused not-exactly-release monitor-agent "$(release monitor-agent | sed 's/release$/released/')" "$system" \
  'it reports "build: released", not "build: release"'
refused one-line-version monitor-agent "monitor-agent 1.0.0
" "$system" 'its --version tells no build kind (it begins "monitor-agent 1.0.0")'
refused another-program calendar-bridge "$(release monitor-agent)" "$system" \
  'its --version names another program: "monitor-agent 1.1.0"'
refused links-sqlite calendar-bridge "$(release calendar-bridge)" '/usr/lib/libsqlite3.dylib (compatibility version 9.0.0)' \
  'it links SQLite (the stand-in calendar store)'
refused links-asan input-agent "$(release input-agent)" \
  '@rpath/libclang_rt.asan_osx_dynamic.dylib (compatibility version 0.0.0)' \
  'it links a sanitizer runtime (libclang_rt)'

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

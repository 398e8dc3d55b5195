#!/usr/bin/env bash
# scripts/package-macos.sh --dry-run prints exactly the commands a Mac runs,
# quoted for a shell (an identity with spaces and a quote, an output folder
# with a space), and runs none of them: cmake, codesign, cp, mkdir and
# shasum are replaced by stubs that record any call.
set -euo pipefail
cd "$(dirname "$0")/.."

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in cmake codesign cp mkdir shasum; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done

identity="Developer ID Application: Orbelix O'Brien (AB12CD34EF)"
printed=$(PATH="$stubs:$PATH" ORBELIX_SIGNING_IDENTITY='' \
  scripts/package-macos.sh --dry-run --output "$stubs/out dir" "$identity")

o="'$stubs/out dir"
i="'Developer ID Application: Orbelix O'\\''Brien (AB12CD34EF)'"
expected="cmake --preset macos
cmake --build --preset macos --target monitor-agent input-agent calendar-bridge
mkdir -p $o'
cp build/bin/monitor-agent $o/monitor-agent'
cp build/bin/input-agent $o/input-agent'
cp build/bin/calendar-bridge $o/calendar-bridge'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.monitor-agent $o/monitor-agent'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.input-agent $o/input-agent'
codesign --force --sign $i --options runtime --timestamp --identifier com.orbelix.calendar-bridge --entitlements calendar-bridge/calendar-bridge.entitlements $o/calendar-bridge'
codesign --verify --strict --verbose=2 $o/monitor-agent'
codesign --verify --strict --verbose=2 $o/input-agent'
codesign --verify --strict --verbose=2 $o/calendar-bridge'
(cd $o' && shasum -a 256 monitor-agent input-agent calendar-bridge >SHA256SUMS)"

status=0
if [ "$printed" != "$expected" ]; then
  echo "package-macos --dry-run printed:" >&2
  diff <(echo "$expected") <(echo "$printed") >&2 || true
  status=1
fi
if [ -e "$stubs/called" ] || [ -e "$stubs/out dir" ]; then
  echo "package-macos --dry-run ran commands:" >&2
  cat "$stubs/called" >&2 2>/dev/null || true
  status=1
fi
# The printed identity reads back as the identity given.
read_back=$(eval "printf '%s' $i")
[ "$read_back" = "$identity" ] || { echo "quoted identity reads back as: $read_back" >&2; status=1; }
# The entitlements file grants the calendars and nothing else.
entitlements=calendar-bridge/calendar-bridge.entitlements
if ! grep -q '<key>com.apple.security.personal-information.calendars</key>' "$entitlements" ||
   [ "$(grep -c '<key>' "$entitlements")" -ne 1 ] || [ "$(grep -c '<true/>' "$entitlements")" -ne 1 ]; then
  echo "$entitlements: not exactly the calendars entitlement set to true" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "package-macos dry run: as expected"
exit "$status"

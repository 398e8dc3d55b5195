#!/usr/bin/env bash
# Lints the shell scripts: first a check of our own that they run under the
# bash 3.2 a stock Mac ships, then shellcheck. With no argument it lints every
# script of the repository (all of them run on a Mac, or may); with files, only
# those.
#
# The bash 3.2 check flags, outside comments and here-documents:
#   - an array expanded as "${name[@]}", ${name[*]}, "${name[@]:1}" or
#     "${!name[@]}" without the guard ${name[@]+"${name[@]}"}: before bash
#     4.4 an empty array is an unbound variable under `set -u` (shellcheck
#     does not see this);
#   - what bash 3.2 does not have: associative arrays, namerefs, the case
#     attributes and -g of declare/local, mapfile/readarray, ${x,,} and
#     ${x^^}, ${x@Q}, negative array indexes and substring lengths, &>> and
#     |&, coproc, {fd}> redirections, wait -n, [[ -v ]], fractional read -t,
#     ;& and ;;& in case, {01..10} and {1..9..2}, printf %(...)T, and the
#     variables and shell options added since.
# Each finding is printed as file:line: what, with the line, and the script
# fails. It reads lines, not the grammar: a pattern in a quoted string is
# flagged too (reword the string).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -eq 0 ]; then
  cd "$here/.."
  shopt -s nullglob
  set -- scripts/*.sh scripts/*.bash scripts/demo/*.sh scripts/demo/*.bash bench/*.sh bench/calendar/*.sh \
         testing/*.sh .ci/run
fi

# The check itself first: it must flag every line of the "bad" cases and none
# of the "good" ones (scripts/lint-bash32.cases).
cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
sed -n 's/^bad //p' "$here/lint-bash32.cases" >"$cases/bad"
sed -n 's/^good //p' "$here/lint-bash32.cases" >"$cases/good"
bad_lines=$(wc -l <"$cases/bad")
awk -f "$here/lint-bash32.awk" "$cases/bad" >"$cases/bad.out" || true
awk -f "$here/lint-bash32.awk" "$cases/good" >"$cases/good.out" || true
flagged=$(sed -n 's/^[^:]*:\([0-9]*\):.*/\1/p' "$cases/bad.out" | sort -u | wc -l)
unflagged=$(cat "$cases/good.out")
if [ "$flagged" -ne "$bad_lines" ] || [ "$bad_lines" -eq 0 ] || [ -n "$unflagged" ]; then
  echo "lint: the bash 3.2 check flags $flagged of $bad_lines bad cases${unflagged:+, and good ones:}" >&2
  [ -z "$unflagged" ] || echo "$unflagged" >&2
  exit 1
fi

bash32=0
awk -f "$here/lint-bash32.awk" "$@" || bash32=1

status=0
if [ "$bash32" -ne 0 ]; then
  echo "lint: not bash 3.2 (the shell of a stock Mac)" >&2
  status=1
fi
if ! command -v shellcheck >/dev/null; then
  echo "lint: shellcheck missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
# .shellcheckrc: sourced files are found beside the script.
shellcheck -x "$@" || status=1
[ "$status" -eq 0 ] && echo "lint: $# scripts clean (bash 3.2, shellcheck)"
exit "$status"

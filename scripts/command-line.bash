# shellcheck shell=bash
# Sourced by the scripts that print each command before they run it
# (package-macos.sh, verify-macos.sh), so that a dry run's listing can be
# pasted into a shell as it stands.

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

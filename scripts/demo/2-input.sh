#!/usr/bin/env bash
# An input-agent session against the input stand-in: the handshake, a few
# commands (one of them refused) and STOP, with the event log in a temporary
# directory. Shows the lines sent, the reply lines and the events posted.
set -euo pipefail
cd "$(dirname "$0")/../.."
agent=build/bin/input-agent
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cap=demo-capability_0123456789abcdefghijklmnopqrstuv
sent=$(printf '%s\n' \
  "HELLO	$cap" \
  "MOVE	$cap	32768	16384" \
  "BUTTON	$cap	left	down" \
  "MOVE	$cap	40000	16384" \
  "BUTTON	$cap	left	up" \
  "WHEEL	$cap	0	120" \
  "KEY	$cap	ShiftLeft	down" \
  "KEY	$cap	KeyA	down" \
  "KEY	$cap	KeyA	up" \
  "MOVE	$cap	70000	0" \
  "STOP	$cap")

show() { sed 's/\t/ <TAB> /g; s/^/    /'; }

echo "== input-agent (display 0,0,1440,900; event log $dir/events.log)"
echo "  sent:"
show <<<"$sent"
status=0
replies=$(ORBELIX_INPUT_DISPLAY=0,0,1440,900 ORBELIX_INPUT_EVENTS="$dir/events.log" \
          "$agent" <<<"$sent") || status=$?
echo "  replies (exit status $status):"
show <<<"$replies"
echo "  event log:"
show <"$dir/events.log"

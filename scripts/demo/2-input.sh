#!/usr/bin/env bash
# An input-agent session against the input stand-in: the handshake, a few
# commands (one of them refused) and STOP, with the event log in a temporary
# directory. Shows each command with its reply, or "(no reply)": the agent
# is silent on success, and answers each refused line with exactly one
# REJECTED, in order. So after each command the demo sends a line the agent
# always refuses, the marker of docs/protocol/input-agent.md (SYNC alone,
# without the capability: "REJECTED capability_mismatch", which no command
# that carries the capability gets), and takes the lines before that answer
# as the command's. The marker lines count against the agent's rate window like any
# other, and are not shown.
set -euo pipefail
source "$(dirname "$0")/pipe.bash"
agent=build/bin/input-agent
[ -x "$agent" ] || { echo "demo: build $agent first" >&2; exit 1; }

cap=demo-capability_0123456789abcdefghijklmnopqrstuv
marker_reply="REJECTED	capability_mismatch"

# play LINE: sends LINE and the marker, and shows what answered LINE.
play() {
  send "$1"
  printf 'SYNC\n' >&3
  local replies=0
  while :; do
    IFS= read -r -t 5 last <&4 || { echo "demo: no answer from $agent_name" >&2; exit 1; }
    [ "$last" = "$marker_reply" ] && break
    echo "< $(shown "$last")"
    replies=$((replies + 1))
  done
  [ "$replies" -gt 0 ] || echo "  (no reply)"
}

echo "== input-agent (display 0,0,1440,900; event log $pipes/events.log)"
ORBELIX_INPUT_DISPLAY=0,0,1440,900 ORBELIX_INPUT_EVENTS="$pipes/events.log" start "$agent"
send "HELLO	$cap"
receive                      # READY
play "MOVE	$cap	32768	16384"
play "BUTTON	$cap	left	down"
play "MOVE	$cap	40000	16384"
play "BUTTON	$cap	left	up"
play "WHEEL	$cap	0	120"
play "KEY	$cap	ShiftLeft	down"
play "KEY	$cap	KeyA	down"
play "KEY	$cap	KeyA	up"
play "MOVE	$cap	70000	0"
send "STOP	$cap"
receive                      # STOPPED
finish
echo "  event log:"
sed 's/^/    /' "$pipes/events.log"

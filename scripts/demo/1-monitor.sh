#!/usr/bin/env bash
# A short monitor-agent session played the way the desktop application plays
# it: the handshake, a few events at a 250 ms interval, then STOP. Every line
# is shown as it crosses the pipe: "> " sent to the agent, "< " received.
set -euo pipefail
cd "$(dirname "$0")/../.."
agent=build/bin/monitor-agent
[ -x "$agent" ] || { echo "demo: build $agent first" >&2; exit 1; }

# A fresh session token, as the application makes one: 32 random bytes in
# base64url without padding (43 characters).
capability=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')

echo "== monitor-agent (ORBELIX_MONITOR_POLL_MS=250)"
coproc AGENT { ORBELIX_MONITOR_POLL_MS=250 exec "$agent"; }
# Bash closes the coprocess's pipe ends once it has ended, possibly before
# its last line has been read: read and write through duplicates.
pid=$AGENT_PID
exec {to}>&"${AGENT[1]}" {from}<&"${AGENT[0]}"

receive() {
  local line
  IFS= read -r -t 5 line <&"$from" || { echo "demo: no answer from monitor-agent" >&2; exit 1; }
  echo "< $line"
  last=$line
}

echo "> HELLO<TAB>$capability"
printf 'HELLO\t%s\n' "$capability" >&"$to"
receive                      # READY
for _ in 1 2 3 4 5 6; do receive; done
echo "> STOP"
echo "STOP" >&"$to"
while [[ $last != *'"STOPPED"'* ]]; do receive; done
exec {to}>&-
status=0
wait "$pid" || status=$?
echo "(monitor-agent exited with status $status)"

#!/usr/bin/env bash
# A short monitor-agent session played the way the desktop application plays
# it: the handshake, a few events at a 250 ms interval, then STOP. Every line
# is shown as it crosses the pipe: "> " sent to the agent, "< " received.
set -euo pipefail
source "$(dirname "$0")/pipe.bash"
agent=build/bin/monitor-agent
[ -x "$agent" ] || { echo "demo: build $agent first" >&2; exit 1; }

# A fresh session token, as the application makes one: 32 random bytes in
# base64url without padding (43 characters).
capability=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')

echo "== monitor-agent (ORBELIX_MONITOR_POLL_MS=250)"
ORBELIX_MONITOR_POLL_MS=250 start "$agent"
send "HELLO	$capability"
receive                      # READY
for _ in 1 2 3 4 5 6; do receive; done
send "STOP"
while [[ $last != *'"STOPPED"'* ]]; do receive; done
finish

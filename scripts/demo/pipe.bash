# shellcheck shell=bash
# Sourced by the agent demos: starts an agent with its standard input and
# output on two named pipes, as the desktop application's pipes, and shows
# every line as it crosses them: "> " sent to the agent, "< " received, with
# tabs shown as <TAB>. Bash 3.2 (a Mac's) has no coproc: the demo writes to
# file descriptor 3 and reads from 4.
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1

pipes=$(mktemp -d)
trap 'rm -rf "$pipes"' EXIT
mkfifo "$pipes/in" "$pipes/out"

shown() { printf '%s' "$1" | sed "s/$(printf '\t')/ <TAB> /g"; }

# start PROGRAM: runs PROGRAM (with the caller's environment) on the pipes;
# sets agent_pid and agent_name.
start() {
  "$1" <"$pipes/in" >"$pipes/out" &
  agent_pid=$!
  agent_name=$(basename "$1")
  exec 3>"$pipes/in" 4<"$pipes/out"
}

# send LINE: writes LINE and its LF, and shows it.
send() {
  echo "> $(shown "$1")"
  printf '%s\n' "$1" >&3
}

# receive: reads one line (5 s at most) into `last`, and shows it.
receive() {
  IFS= read -r -t 5 last <&4 || { echo "demo: no answer from $agent_name" >&2; exit 1; }
  echo "< $(shown "$last")"
}

# finish: closes the agent's input and shows how it ended.
finish() {
  exec 3>&-
  local status=0
  wait "$agent_pid" || status=$?
  exec 4<&-
  echo "($agent_name exited with status $status)"
}

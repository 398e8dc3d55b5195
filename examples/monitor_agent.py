#!/usr/bin/env python3
"""A monitor-agent client, written from docs/protocol/monitor-agent.md.

The first half is the client to port: make a capability, start the agent,
do the handshake, read records, stop. The second half, run as

    python3 examples/monitor_agent.py --check <bin dir>

drives <bin dir>/monitor-agent through every path of the page (refused
handshakes, the demonstration cycle, stop lines, the poll interval, the
worked session) and exits 1 unless every answer is the documented one, byte
for byte. Standard library only.
"""

import base64
import json
import os
import re
import secrets
import subprocess
import sys
import time

# --- the client ------------------------------------------------------------


class HandshakeRefused(Exception):
    """The agent answered the handshake with an ERROR record and exited."""

    def __init__(self, code, status):
        super().__init__(f"handshake refused: {code} (exit status {status})")
        self.code = code
        self.status = status


def make_capability():
    """A fresh session token: 32 random bytes in base64url, no padding (43 characters)."""
    return base64.urlsafe_b64encode(secrets.token_bytes(32)).rstrip(b"=").decode("ascii")


def start(program, poll_ms=None, env=None):
    """Starts the agent with pipes on standard input and output."""
    env = dict(os.environ if env is None else env)
    if poll_ms is not None:
        env["ORBELIX_MONITOR_POLL_MS"] = str(poll_ms)
    return subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)


def write(agent, data):
    """Writes to the agent; one that has already exited is not an error here."""
    try:
        agent.stdin.write(data)
        agent.stdin.flush()
    except BrokenPipeError:
        pass


def read_line(agent):
    """One raw record line, LF included; b"" at the end of output."""
    return agent.stdout.readline()


def read_record(agent):
    """The next record as a dict, or None at the end of output."""
    line = read_line(agent)
    return json.loads(line) if line else None


def handshake(agent, capability):
    """Writes HELLO<TAB>capability; returns the READY record or raises HandshakeRefused."""
    write(agent, b"HELLO\t" + capability.encode("ascii") + b"\n")
    record = read_record(agent)
    if record is None:
        raise HandshakeRefused("(no answer)", agent.wait())
    if record["type"] == "agent.status" and record["status"] == "ERROR":
        raise HandshakeRefused(record["detail"], agent.wait())
    return record


def stop(agent, close_only=False):
    """Asks the agent to stop (a STOP line, or only closing its input).

    Returns the records that came before STOPPED and the exit status.
    """
    if not close_only:
        write(agent, b"STOP\n")
    try:
        agent.stdin.close()
    except BrokenPipeError:
        pass
    records = []
    while True:
        record = read_record(agent)
        if record is None or (record["type"] == "agent.status" and record["status"] == "STOPPED"):
            break
        records.append(record)
    return records, agent.wait()


# --- the check ---------------------------------------------------------------

failures = []


def check(what, got, expected):
    if got == expected:
        print(f"ok    {what}")
    else:
        failures.append(what)
        print(f"FAIL  {what}\n      expected {expected!r}\n      got      {got!r}")


def masked(line):
    """A record line with its time stamp replaced, for byte comparison."""
    return re.sub(rb'^\{"type":"([a-z._]+)","ts":[0-9]+,', rb'{"type":"\1","ts":TS,', line)


def status_line(status, detail):
    return b'{"type":"agent.status","ts":TS,"status":"%s","detail":"%s"}\n' % (
        status.encode(), detail.encode())


def demo_line(tick):
    """The documented record of a tick, time stamp masked."""
    rows = {
        1: b'"process.start","ts":TS,"pid":%d,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"'
           % (4000 + tick),
        2: b'"net.connection","ts":TS,"pid":%d,"process":"demo-app","remoteAddr":"203.0.113.7",'
           b'"remotePort":443,"protocol":"tcp"' % (4000 + tick),
        3: b'"usb.mount","ts":TS,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"',
        4: b'"usb.file_copy","ts":TS,"drive":"E:","path":"E:\\\\clients-export.xlsx","size":24576,'
           b'"screenshotB64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA"',
        5: b'"print.job","ts":TS,"document":"contract.pdf","printer":"Microsoft Print to PDF"',
        0: b'"process.stop","ts":TS,"pid":%d,"name":"demo-app"' % (3995 + tick),
    }
    return b'{"type":' + rows[tick % 6] + b"}\n"


def refused(program, stdin_bytes, stdin=subprocess.PIPE):
    """Output and exit status of one handshake attempt."""
    agent = subprocess.Popen([program], stdin=stdin, stdout=subprocess.PIPE)
    out, _ = agent.communicate(stdin_bytes if stdin == subprocess.PIPE else None, timeout=10)
    return masked(out), agent.returncode


def check_handshake(program):
    cap = make_capability()
    check("capability is 43 base64url bytes", bool(re.fullmatch(r"[A-Za-z0-9_-]{43}", cap)), True)
    cases = [
        ("nothing written", b"", "hello_required"),
        ("lower-case hello", b"hello\t" + cap.encode() + b"\n", "hello_required"),
        ("HELLO alone", b"HELLO\n", "capability_required"),
        ("capability of 42", b"HELLO\t" + b"A" * 42 + b"\n", "invalid_capability"),
        ("third field", b"HELLO\t" + cap.encode() + b"\t\n", "invalid_capability"),
        ("256 bytes is read", b"HELLO\t" + b"A" * 249 + b"\n", "invalid_capability"),
        ("257 bytes", b"HELLO\t" + b"A" * 250 + b"\n", "line_too_large"),
        ("not UTF-8", b"HELLO\t\xff\n", "invalid_utf8"),
    ]
    for what, data, code in cases:
        check(f"handshake: {what}", refused(program, data), (status_line("ERROR", code), 1))
    with open(os.devnull, "wb") as write_only:
        check("handshake: stdin not readable", refused(program, None, stdin=write_only),
              (status_line("ERROR", "stdin_read_failed"), 1))
    agent = start(program)
    try:
        handshake(agent, "short")
        check("handshake() raises on refusal", "no exception", "HandshakeRefused")
    except HandshakeRefused as e:
        check("handshake() raises on refusal", (e.code, e.status), ("invalid_capability", 1))


def check_session(program):
    agent = start(program, poll_ms=250)
    ready_time = time.monotonic()
    handshake(agent, make_capability())
    # Lines that are not stop lines are read and ignored.
    write(agent, b"stop\nxSTOP\nSTO\n\n\x0bSTOP\n")
    lines = [masked(read_line(agent)) for _ in range(7)]
    elapsed = time.monotonic() - ready_time
    check("demo cycle, ticks 1 to 7", lines, [demo_line(t) for t in range(1, 8)])
    check("7 records at 250 ms take about 1.5 s", 1.4 < elapsed < 5, True)
    write(agent, b" STOP now\r\n")
    rest = [masked(line) for line in agent.stdout]
    check("STOP line: STOPPED, end of output", rest[-1:], [status_line("STOPPED", "macos")])
    check("at most one record after the stop line", len(rest) <= 2, True)
    check("exit status after STOPPED", agent.wait(), 0)

    agent = start(program)
    handshake(agent, make_capability())
    records, status = stop(agent, close_only=True)
    check("closing input stops: status", status, 0)
    check("closing input stops: at most one record", len(records) <= 1, True)

    agent = start(program)
    out, _ = agent.communicate(b"HELLO\t" + make_capability().encode() + b"\nSTOP\n", timeout=10)
    lines = [masked(line) for line in out.splitlines(keepends=True)]
    check("HELLO and STOP in one write", (lines[0], lines[-1], agent.returncode),
          (status_line("READY", "macos"), status_line("STOPPED", "macos"), 0))
    check("HELLO and STOP in one write: at most one record between", len(lines) <= 3, True)

    agent = start(program, poll_ms=60000)
    handshake(agent, make_capability())
    read_record(agent)
    sent = time.monotonic()
    records, status = stop(agent)
    # Documented: about 100 ms; the margin is for a loaded machine.
    check("STOP at 60000 ms: STOPPED at once", (records, status, time.monotonic() - sent < 0.3),
          ([], 0, True))


def gap_ms(poll):
    """Milliseconds between the first two records at a given ORBELIX_MONITOR_POLL_MS."""
    agent = start(program_path, poll_ms=poll)
    handshake(agent, make_capability())
    first, second = read_record(agent), read_record(agent)
    stop(agent)
    return second["ts"] - first["ts"]


def check_poll_interval():
    check("ORBELIX_MONITOR_POLL_MS=+300: 300 ms", 295 <= gap_ms("+300") < 800, True)
    check("ORBELIX_MONITOR_POLL_MS=0: 250 ms", 245 <= gap_ms("0") < 750, True)
    check("ORBELIX_MONITOR_POLL_MS=500ms: 2000 ms", 1995 <= gap_ms("500ms") < 2800, True)


def worked_sessions(page):
    """The sessions shown in the page's "Worked session" section: for each text
    block, its '>' and '<' lines as bytes and the exit status it ends with."""
    section = open(page, encoding="utf-8").read().split("## Worked session", 1)[1].split("\n## ", 1)[0]
    sessions = []
    for block in section.split("```text\n")[1:]:
        block = block.split("```", 1)[0]
        steps = [(line[0], line[2:].replace("<TAB>", "\t").encode() + b"\n")
                 for line in block.splitlines() if line[:2] in ("> ", "< ")]
        status = re.search(r"exit status (\d+)", block)
        if steps and status:
            sessions.append((steps, int(status.group(1))))
    return sessions


def check_worked_sessions(page):
    sessions = worked_sessions(page)
    check("the page shows two sessions", len(sessions), 2)
    for number, (steps, status) in enumerate(sessions, 1):
        agent = start(program_path, poll_ms=250)
        got, expected = [], []
        for direction, data in steps:
            if direction == ">":
                write(agent, data)
            else:
                got.append(masked(read_line(agent)))
                expected.append(masked(data))
        agent.stdin.close()
        check(f"the page's session {number}: every line", got, expected)
        check(f"the page's session {number}: end of output, status", (read_line(agent), agent.wait()),
              (b"", status))


def main(argv):
    global program_path
    if len(argv) != 3 or argv[1] != "--check":
        print(__doc__)
        return 0 if argv[1:] in (["--help"], ["-h"]) else 2
    program_path = os.path.join(argv[2], "monitor-agent")
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "protocol", "monitor-agent.md")
    check_handshake(program_path)
    check_session(program_path)
    check_poll_interval()
    check_worked_sessions(page)
    print(f"{len(failures)} failed" if failures else "all answers as documented")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

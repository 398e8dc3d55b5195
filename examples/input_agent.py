#!/usr/bin/env python3
"""An input-agent client, written from docs/protocol/input-agent.md.

The first half is the client to port: make a capability, start the agent,
do the handshake, send commands each followed by a marker line (so that
every REJECTED is matched to its command), collect the answers, stop. The
second half, run as

    python3 examples/input_agent.py --check <bin dir>

drives <bin dir>/input-agent on the Linux stand-in (display and event log set
through ORBELIX_INPUT_*, the log in a temporary folder) through every path of
the page: refused handshakes, a round trip of every verb, every REJECTED
code, every fatal ERROR and what it leaves pressed, the rate window, the
MOVE table and the worked session. It exits 1 unless every answer and every
posted event is the documented one, byte for byte. Standard library only.
"""

import base64
import collections
import os
import re
import secrets
import subprocess
import sys
import tempfile
import time

# --- the client ------------------------------------------------------------

# A line without the capability: always answered "REJECTED<TAB>capability_mismatch",
# which a command carrying the capability can never get.
MARKER = b"SYNC\n"
MARKER_ANSWER = b"REJECTED\tcapability_mismatch\n"


class AgentEnded(Exception):
    """The agent wrote an ERROR line (or ended without one) and exited."""

    def __init__(self, code, status):
        super().__init__(f"agent ended: {code} (exit status {status})")
        self.code = code
        self.status = status


class Session:
    def __init__(self, agent, capability):
        self.agent = agent
        self.capability = capability.encode("ascii")
        self.pending = collections.deque()  # command lines whose answer is not read yet
        self.held = set()  # what our downs have pressed, to clean up after an ERROR


def make_capability():
    """A fresh session token: 32 random bytes in base64url, no padding (43 characters)."""
    return base64.urlsafe_b64encode(secrets.token_bytes(32)).rstrip(b"=").decode("ascii")


def start(program, env=None):
    """Starts the agent with pipes on standard input and output."""
    return subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=dict(os.environ if env is None else env))


def read_reply(agent):
    """(word, detail) of the next reply line; (None, None) at the end of output."""
    line = agent.stdout.readline()
    if not line:
        return None, None
    word, _, detail = line.rstrip(b"\n").partition(b"\t")
    return word.decode(), detail.decode()


def ended(session_or_agent, code):
    agent = getattr(session_or_agent, "agent", session_or_agent)
    return AgentEnded(code, agent.wait())


def handshake(agent, capability):
    """Writes HELLO<TAB>capability; a Session after READY, else raises AgentEnded."""
    agent.stdin.write(b"HELLO\t" + capability.encode("ascii") + b"\n")
    agent.stdin.flush()
    word, detail = read_reply(agent)
    if word != "READY":
        raise ended(agent, detail)
    return Session(agent, capability)


def send(session, verb, *args):
    """Writes one command and a marker; the answer is read by results()."""
    fields = [verb.encode("ascii"), session.capability] + [str(a).encode("utf-8") for a in args]
    if any(byte in field for field in fields for byte in b"\t\r\n"):
        raise ValueError("a field may not hold TAB, CR or LF")
    line = b"\t".join(fields) + b"\n"
    session.agent.stdin.write(line + MARKER)
    session.agent.stdin.flush()
    session.pending.append((line, verb, args))


def track(session, verb, args):
    """What a carried-out command did to the input the agent holds."""
    if verb in ("KEY", "BUTTON") and len(args) == 2:
        (session.held.add if args[1] == "down" else session.held.discard)((verb, args[0]))
    elif verb in ("RELEASE_ALL", "STOP"):
        session.held.clear()


def results(session):
    """The answers of all commands sent since the last call, in order: a list of
    (command line, None when carried out or the REJECTED code). Raises
    AgentEnded at an ERROR line or the end of output."""
    answers = []
    while session.pending:
        line, verb, args = session.pending.popleft()
        reply = session.agent.stdout.readline()
        if reply == MARKER_ANSWER:
            track(session, verb, args)
            answers.append((line, None))
            continue
        word, _, detail = reply.rstrip(b"\n").decode().partition("\t")
        if word != "REJECTED":
            # These two name this command, which posted nothing; after any
            # other end it may have been carried out, and an extra release
            # does no harm.
            if detail not in ("unsupported_key", "event_creation_failed"):
                track(session, verb, args)
            raise ended(session, detail or "(end of output)")
        if session.agent.stdout.readline() != MARKER_ANSWER:
            raise ended(session, "(no marker answer)")
        answers.append((line, detail))
    return answers


def stop(session):
    """STOP: everything held is released; returns the exit status."""
    results(session)
    session.agent.stdin.write(b"STOP\t" + session.capability + b"\n")
    session.agent.stdin.flush()
    word, detail = read_reply(session.agent)
    if word != "STOPPED":
        raise ended(session, detail)
    session.held.clear()
    return session.agent.wait()


def release_after_error(program, held, env=None):
    """After an ERROR the old agent's downs stay pressed: a new agent posts the ups."""
    session = handshake(start(program, env), make_capability())
    for verb, name in sorted(held):
        send(session, verb, name, "up")
    results(session)
    return stop(session)


# --- the check ---------------------------------------------------------------

failures = []


def check(what, got, expected):
    if got == expected:
        print(f"ok    {what}")
    else:
        failures.append(what)
        print(f"FAIL  {what}\n      expected {expected!r}\n      got      {got!r}")


class StandIn:
    """The stand-in's environment: a display and an event log of its own."""

    def __init__(self, folder, display="0,0,1440,900", **extra):
        self.log = os.path.join(tempfile.mkdtemp(dir=folder), "events.log")
        self.read = 0
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("ORBELIX_INPUT_")}
        self.env.update(ORBELIX_INPUT_DISPLAY=display, ORBELIX_INPUT_EVENTS=self.log, **extra)

    def events(self):
        """The event log lines posted since the last call."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            f.seek(self.read)
            text = f.read()
        self.read += len(text)
        return text.splitlines()


def pos(value):
    """A position as the stand-in's log writes it (shortest form, fixed notation)."""
    return str(int(value)) if value == int(value) else repr(value)


def raw(program, data, env):
    """All output and the exit status of one run fed `data`."""
    agent = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    out, _ = agent.communicate(data, timeout=30)
    return out, agent.returncode


def check_start_up(program, folder):
    cap = make_capability().encode()
    env = StandIn(folder).env
    cases = [
        ("nothing written", b"", env, "hello_required"),
        ("HELLO alone", b"HELLO\n", env, "capability_required"),
        ("capability with '='", b"HELLO\t" + cap[:42] + b"=\n", env, "invalid_capability"),
        ("512 bytes is read", b"HELLO\t" + b"A" * 505 + b"\n", env, "invalid_capability"),
        ("513 bytes", b"HELLO\t" + b"A" * 506 + b"\n", env, "line_too_large"),
        ("not UTF-8", b"HELLO\t\xff\n", env, "invalid_utf8"),
        ("not trusted", b"HELLO\t" + cap + b"\n", StandIn(folder, ORBELIX_INPUT_TRUSTED="0").env,
         "accessibility_required"),
        ("trusted, not allowed to post", b"HELLO\t" + cap + b"\n",
         StandIn(folder, ORBELIX_INPUT_POST_ALLOWED="0").env, "accessibility_required"),
        ("no display area", b"HELLO\t" + cap + b"\n", StandIn(folder, display="0,0,0,900").env,
         "display_unavailable"),
    ]
    for what, data, case_env, code in cases:
        check(f"start-up: {what}", raw(program, data, case_env), (b"ERROR\t" + code.encode() + b"\n", 1))
    with open(os.devnull, "wb") as write_only:
        agent = subprocess.Popen([program], stdin=write_only, stdout=subprocess.PIPE, env=env)
        check("start-up: stdin not readable", (agent.communicate(timeout=10)[0], agent.returncode),
              (b"ERROR\tstdin_read_failed\n", 1))
    try:
        handshake(start(program, env), "short")
        check("handshake() raises on refusal", "no exception", "AgentEnded")
    except AgentEnded as e:
        check("handshake() raises on refusal", (e.code, e.status), ("invalid_capability", 1))
    check("CR LF handshake, READY, end of input", raw(program, b"HELLO\t" + cap + b"\r\n", env),
          (b"READY\tmacos\n", 0))


def check_round_trip(program, folder):
    stand_in = StandIn(folder)
    session = handshake(start(program, stand_in.env), make_capability())
    send(session, "BUTTON", "left", "down")   # before any MOVE: at the display's centre
    send(session, "BUTTON", "left", "up")
    send(session, "MOVE", 0, 0)
    send(session, "MOVE", 65535, 65535)      # the far corner: the last point column and row
    send(session, "MOVE", 32768, "+16384")
    send(session, "BUTTON", "middle", "down")
    send(session, "MOVE", "00100", 200)      # a drag of the middle button
    send(session, "BUTTON", "right", "down")
    send(session, "BUTTON", "right", "up")   # any release ends the drag
    send(session, "MOVE", 0, 65535)          # a plain move, middle still down
    send(session, "WHEEL", -5, 120)
    send(session, "KEY", "ShiftLeft", "down")
    send(session, "KEY", "KeyA", "down")
    send(session, "KEY", "KeyA", "up")
    send(session, "KEY", "KeyZ", "up")      # never pressed: posted all the same
    send(session, "RELEASE_ALL")            # ShiftLeft up, then the middle button
    answers = results(session)
    check("every verb carried out (silence, marker only)", [code for _, code in answers], [None] * 16)
    x, y = 1440 * 32768 / 65535, 900 * 16384 / 65535
    dx, dy = 1440 * 100 / 65535, 900 * 200 / 65535
    check("every verb: the events posted", stand_in.events(), [
        "mouse 1 720 450 0", "mouse 2 720 450 0",
        "mouse 5 0 0 0", "mouse 5 1439 899 0", f"mouse 5 {pos(x)} {pos(y)} 0",
        f"mouse 25 {pos(x)} {pos(y)} 2", f"mouse 27 {pos(dx)} {pos(dy)} 2",
        f"mouse 3 {pos(dx)} {pos(dy)} 1", f"mouse 4 {pos(dx)} {pos(dy)} 1",
        "mouse 5 0 899 0", "scroll -120 5",
        "key 56 down", "key 0 down", "key 0 up", "key 6 up",
        "key 56 up", "mouse 26 0 899 2",
    ])
    send(session, "KEY", "Escape", "down")
    check("STOP: STOPPED, exit status 0", stop(session), 0)
    check("STOP: the held key released first", stand_in.events(), ["key 53 down", "key 53 up"])

    session = handshake(start(program, stand_in.env), make_capability())
    send(session, "BUTTON", "right", "down")
    results(session)
    session.agent.stdin.close()
    check("end of input: no line, exit status 0", (session.agent.stdout.read(), session.agent.wait()), (b"", 0))
    check("end of input: the held button released", stand_in.events(),
          ["mouse 3 720 450 1", "mouse 4 720 450 1"])


def check_double_click(program, folder):
    """A double-click: the second press and its release carry the count 2,
    which the stand-in logs as a fifth field; a press far away counts 1."""
    stand_in = StandIn(folder)
    session = handshake(start(program, stand_in.env), make_capability())
    for _ in range(2):
        send(session, "BUTTON", "left", "down")
        send(session, "BUTTON", "left", "up")
    send(session, "MOVE", 0, 0)
    send(session, "BUTTON", "left", "down")
    send(session, "BUTTON", "left", "up")
    results(session)
    check("double-click: the click counts", stand_in.events(), [
        "mouse 1 720 450 0", "mouse 2 720 450 0", "mouse 1 720 450 0 2", "mouse 2 720 450 0 2",
        "mouse 5 0 0 0", "mouse 1 0 0 0", "mouse 2 0 0 0",
    ])
    check("double-click: STOP", stop(session), 0)


def check_rejected(program, folder):
    stand_in = StandIn(folder)
    session = handshake(start(program, stand_in.env), make_capability())
    commands = [
        (("MOVE", 65536, 0), "invalid_coordinate"),
        (("MOVE", 10, 10), None),
        (("MOVE", "-0", 0), "invalid_coordinate"),
        (("MOVE", 1), "invalid_command"),
        (("WHEEL", 0, 1201), "invalid_wheel_delta"),
        (("WHEEL", "--1", 0), "invalid_wheel_delta"),
        (("BUTTON", "Left", "bad"), "invalid_button"),
        (("BUTTON", "left", "pressed"), "invalid_button_state"),
        (("KEY", "Key_A", "down"), "invalid_key_code"),
        (("KEY", "K" * 33, "down"), "invalid_key_code"),
        (("KEY", "KeyA", "Down"), "invalid_button_state"),
        (("stop",), "invalid_command"),
        (("HELLO",), "invalid_command"),
        (("STOP", ""), "invalid_command"),
        (("WHEEL", "+1200", -1200), None),
    ]
    for args, _ in commands:
        send(session, *args)
    answers = results(session)
    check("each REJECTED matched to its command", [code for _, code in answers], [c for _, c in commands])
    check("refused lines posted nothing", stand_in.events(),
          [f"mouse 5 {pos(1440 * 10 / 65535)} {pos(900 * 10 / 65535)} 0", "scroll 1200 -1200"])
    # A wrong capability, whatever the verb, and a line without one.
    session.agent.stdin.write(b"STOP\t" + make_capability().encode() + b"\n\n")
    session.agent.stdin.flush()
    check("wrong capability on STOP, empty line: the agent goes on",
          [session.agent.stdout.readline() for _ in range(2)], [MARKER_ANSWER] * 2)
    check("then STOP", stop(session), 0)


def check_errors(program, folder):
    stand_in = StandIn(folder)
    for what, line, code in [
        ("line of 600 bytes", b"MOVE\t" + b"0" * 594 + b"\n", "line_too_large"),
        ("not UTF-8", b"KEY\t\xff\n", "invalid_utf8"),
    ]:
        session = handshake(start(program, stand_in.env), make_capability())
        session.agent.stdin.write(line)
        session.agent.stdin.flush()
        check(f"after READY, {what}: ERROR", (read_reply(session.agent), session.agent.wait()), (("ERROR", code), 1))

    session = handshake(start(program, stand_in.env), make_capability())
    send(session, "KEY", "ShiftLeft", "down")
    send(session, "BUTTON", "left", "down")
    send(session, "KEY", "F13", "down")
    try:
        results(session)
        check("unsupported key ends the agent", "no ERROR", "ERROR")
    except AgentEnded as e:
        check("unsupported key: ERROR, exit status 1", (e.code, e.status), ("unsupported_key", 1))
    check("unsupported key: nothing released", stand_in.events(), ["key 56 down", "mouse 1 720 450 0"])
    check("clean-up by a new agent", release_after_error(program, session.held, stand_in.env), 0)
    check("clean-up: the ups posted", stand_in.events(), ["mouse 2 720 450 0", "key 56 up"])

    limited = StandIn(folder, ORBELIX_INPUT_EVENT_LIMIT="1")
    session = handshake(start(program, limited.env), make_capability())
    send(session, "MOVE", 0, 0)
    send(session, "MOVE", 1, 1)
    try:
        results(session)
        check("no event from the system ends the agent", "no ERROR", "ERROR")
    except AgentEnded as e:
        check("no event: ERROR event_creation_failed, exit 1", (e.code, e.status), ("event_creation_failed", 1))
    check("no event: only the first move posted", limited.events(), ["mouse 5 0 0 0"])


def check_rate_window(program, folder):
    env = StandIn(folder).env
    cap = make_capability().encode()
    out, status = raw(program, b"HELLO\t" + cap + b"\n" + MARKER * 601, env)
    check("601 lines in one window: 600 answered, then ERROR",
          (out, status), (b"READY\tmacos\n" + MARKER_ANSWER * 600 + b"ERROR\tinput_rate_limited\n", 1))

    # The rule that always holds: at most 600 lines ending with a marker, the
    # next batch one second after that marker's answer.
    session = handshake(start(program, env), make_capability())
    for _ in range(2):
        for _ in range(300):
            send(session, "MOVE", 0, 0)  # 300 commands and 300 markers: 600 lines
        answers = results(session)
        time.sleep(1.0)
    check("two batches of 600 lines, a second apart", (len(answers), stop(session)), (300, 0))


def worked_session(page):
    """The page's worked session: its '>' and '<' lines as bytes, the exit status,
    and the event log block after it."""
    section = open(page, encoding="utf-8").read().split("## Worked session", 1)[1]
    blocks = [b.split("```", 1)[0] for b in section.split("```text\n")[1:]]
    steps = [(line[0], line[2:].replace("<TAB>", "\t").encode() + b"\n")
             for line in blocks[0].splitlines() if line[:2] in ("> ", "< ")]
    status = int(re.search(r"exit status (\d+)", blocks[0]).group(1))
    display = re.search(r"display `([0-9,]+)`", section).group(1)
    return steps, status, blocks[1].splitlines(), display


def check_worked_session(program, folder, page):
    steps, status, events, display = worked_session(page)
    stand_in = StandIn(folder, display=display)
    agent = start(program, stand_in.env)
    got, expected = [], []
    for direction, data in steps:
        if direction == ">":
            agent.stdin.write(data)
            agent.stdin.flush()
        else:
            got.append(agent.stdout.readline())
            expected.append(data)
    agent.stdin.close()
    check("the page's session: every reply", got, expected)
    check("the page's session: end of output, status", (agent.stdout.read(), agent.wait()), (b"", status))
    check("the page's session: the event log", stand_in.events(), events)


def check_move_table(program, folder, page):
    """The positions the page's MOVE table gives for x on its display."""
    section = open(page, encoding="utf-8").read().split("### MOVE on the main display", 1)[1].split("\n### ", 1)[0]
    width, height = re.search(r"on (\d+) × (\d+) at 0, 0", section).groups()
    rows = re.findall(r"^\| `(\d+)` \| [^|]* \| ([0-9.]+) \|$", section, re.MULTILINE)
    stand_in = StandIn(folder, display=f"0,0,{width},{height}")
    session = handshake(start(program, stand_in.env), make_capability())
    for x, _ in rows:
        send(session, "MOVE", x, 0)
    results(session)
    check("the page's MOVE table: both edges in it", [x for x, _ in rows if x in ("0", "65535")], ["0", "65535"])
    check("the page's MOVE table", stand_in.events(), [f"mouse 5 {px} 0 0" for _, px in rows])
    check("the page's MOVE table: STOP", stop(session), 0)


def main(argv):
    if len(argv) != 3 or argv[1] != "--check":
        print(__doc__)
        return 0 if argv[1:] in (["--help"], ["-h"]) else 2
    program = os.path.join(argv[2], "input-agent")
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "protocol", "input-agent.md")
    with tempfile.TemporaryDirectory() as folder:
        check_start_up(program, folder)
        check_round_trip(program, folder)
        check_double_click(program, folder)
        check_rejected(program, folder)
        check_errors(program, folder)
        check_rate_window(program, folder)
        check_move_table(program, folder, page)
        check_worked_session(program, folder, page)
    print(f"{len(failures)} failed" if failures else "all answers as documented")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

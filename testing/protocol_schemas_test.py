#!/usr/bin/env python3
"""The JSON Schemas of docs/protocol/schemas/ say what the programs do.

    protocol_schemas_test.py <source dir> <bin dir> [python ...]

Validates with Debian's python3-jsonschema (Draft 2020-12). Given
interpreters, it runs itself with the first of them that can import
jsonschema; when none can, the test is skipped (exit 77) and says why.

- Every schema is valid against the 2020-12 metaschema, its "$id" is its file
  name (so that it resolves to the file itself wherever the folder is), and
  every "$ref" resolves among the files, offline.
- The example clients run (--check) against wrappers of the real programs
  that record every byte the programs read and write: every calendar-bridge
  reply and every monitor-agent record line must validate; a request
  answered with success must validate, and one refused by a member rule
  must not.
- Every JSON line of the pages' worked sessions validates (requests against
  the request schemas, replies against the reply schema of their action,
  monitor records against the record schema).
- Boundary requests (lengths, counts, dates, ids) are sent to calendar-bridge:
  the schemas must accept exactly those the program does not refuse by a
  member rule. Records at the limits of the monitor writer's integer types
  must validate, one past them must not.
- Nothing more than the programs send: every object schema of a reply or
  record is met by some recorded document, each of its optional members
  present in one, each of its enum values taken. The failure sentences
  equal the page's catalogue (held to the sources by DocsMessages) with the
  keys the sources read as text; the handshake codes and request members
  equal those in the sources.
- Planted faults, each in a copy of the schemas, must each make the checks
  above fail.
"""

import copy
import importlib.metadata
import json
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import urllib.parse
import warnings

from program_sources import program_text

SKIP = 77


def can_import_jsonschema(interpreter):
    return subprocess.run([interpreter, "-c", "import jsonschema"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def choose_interpreter(candidates):
    """The first candidate that can import jsonschema (Debian's first, when
    listed first); this one when none is listed; None when none can."""
    for candidate in candidates:
        path = shutil.which(candidate)
        if path and can_import_jsonschema(path):
            return path
    return sys.executable if not candidates and can_import_jsonschema(sys.executable) else None


if __name__ == "__main__" and len(sys.argv) > 3:
    chosen = choose_interpreter(sys.argv[3:])
    if chosen is None:
        print(f"skipped: none of {', '.join(sys.argv[3:])} can import jsonschema (Debian: python3-jsonschema, "
              "which scripts/setup.sh installs)")
        sys.exit(SKIP)
    os.execv(chosen, [chosen, __file__, *sys.argv[1:3]])

try:
    import jsonschema
    from jsonschema import Draft202012Validator
except ImportError:
    print(f"skipped: {sys.executable} cannot import jsonschema")
    sys.exit(SKIP)
# Newer releases than Debian's deprecate the resolver used here; it still works.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)

BASE = "https://orbelix.invalid/protocol/schemas/"  # never fetched: every $ref resolves among the files

# Refusals caused by the members of a request, which the request schemas
# express; a request the program answers with one of these is outside its
# schema. The sentence for invalid notes ids is also sent for two equal ids,
# which a schema cannot compare: then it is not counted.
INVALID_FIELD_PREFIX = "Неверное поле "
INVALID_NOTES_COMMAND = "Неверная команда описания встречи"
MEMBER_REFUSALS = {
    "Неверный запрос", "Неизвестная команда календаря", "Выберите от 1 до 30 календарей", "Не указано время",
    "Неверное время", "Неверный идентификатор команды", "Не указано описание",
    "Описание должно содержать от 1 до 10000 символов",
}
# Refusals that say nothing of the request (it may not even have been read).
BEFORE_READING = {"Не указан каталог привязки", "Календарь занят другой командой"}


def refused_by_member_rule(request, reply):
    error = reply.get("error") if isinstance(reply, dict) else None
    if error == INVALID_NOTES_COMMAND:
        return request.get("id") != request.get("targetCommandId")
    return isinstance(error, str) and (error in MEMBER_REFUSALS or error.startswith(INVALID_FIELD_PREFIX))


# ---- the schemas -------------------------------------------------------------


class Schemas:
    """The schema files of one folder, validators resolving offline."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.documents = {}
        for path in sorted(self.folder.rglob("*.schema.json")):
            self.documents[path.relative_to(self.folder).as_posix()] = json.loads(path.read_text(encoding="utf-8"))
        self.store = {urllib.parse.urljoin(BASE + n, d.get("$id", "")): d for n, d in self.documents.items()}

    def problems(self):
        found = []
        for name, document in self.documents.items():
            try:
                Draft202012Validator.check_schema(document)
            except jsonschema.exceptions.SchemaError as e:
                found.append(f"{name}: not a valid 2020-12 schema: {e.message}")
            if document.get("$schema") != "https://json-schema.org/draft/2020-12/schema":
                found.append(f"{name}: $schema is not draft 2020-12")
            if document.get("$id") != name.rsplit("/", 1)[-1]:
                found.append(f"{name}: $id is {document.get('$id')!r}, not its file name")
            for pointer, ref in refs(document):
                try:
                    self.validator(name).resolver.resolve(ref)
                except Exception as e:  # noqa: BLE001 (any failure to resolve is the finding)
                    found.append(f"{name}: $ref {ref} at {pointer} does not resolve: {e}")
        return found

    def validator(self, name, subschema=None):
        document = self.documents[name]

        def offline(uri):
            raise jsonschema.exceptions.RefResolutionError(f"{uri} is not among the schema files")

        resolver = jsonschema.RefResolver(urllib.parse.urljoin(BASE, name), document, store=self.store,
                                          handlers={"http": offline, "https": offline, "file": offline})
        return Draft202012Validator(document if subschema is None else subschema, resolver=resolver)

    def valid(self, name, instance, subschema=None):
        return self.validator(name, subschema).is_valid(instance)

    def errors(self, name, instance):
        best = jsonschema.exceptions.best_match(self.validator(name).iter_errors(instance))
        return None if best is None else f"{best.message} at {list(best.absolute_path)}"


def refs(node, pointer=""):
    if isinstance(node, dict):
        if isinstance(node.get("$ref"), str):
            yield pointer, node["$ref"]
        for key, value in node.items():
            yield from refs(value, f"{pointer}/{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from refs(value, f"{pointer}/{i}")


def object_schemas(node, pointer=""):
    """(pointer, schema) of every object schema (one with "properties")."""
    if isinstance(node, dict):
        if isinstance(node.get("properties"), dict):
            yield pointer, node
        for key, value in node.items():
            if key != "properties":
                yield from object_schemas(value, f"{pointer}/{key}")
            else:
                for member, schema in value.items():
                    yield from object_schemas(schema, f"{pointer}/properties/{member}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from object_schemas(value, f"{pointer}/{i}")


def nested_objects(value):
    if isinstance(value, dict):
        yield value
        for member in value.values():
            yield from nested_objects(member)
    elif isinstance(value, list):
        for member in value:
            yield from nested_objects(member)


# ---- what the programs exchanged ----------------------------------------------


def wrapper(real, record_dir, with_input):
    """A shell script standing in for `real`: the same process (exec), its
    standard output (and input, `with_input`) copied to files as it flows."""
    stdin = ' < <(exec tee "$n.in")' if with_input else ""
    return ("#!/bin/bash\n"
            f"n=$(mktemp '{record_dir}/exchange.XXXXXX') || exit 70\n"
            f"exec '{real}' \"$@\"{stdin} > >(exec tee \"$n.out\")\n")


class Recorder:
    def __init__(self, bin_dir, work):
        self.dir = pathlib.Path(work, "records")
        self.bin = pathlib.Path(work, "bin")
        self.dir.mkdir()
        self.bin.mkdir()
        for name, with_input in (("calendar-bridge", True), ("monitor-agent", False)):
            path = self.bin / name
            path.write_text(wrapper(os.path.join(bin_dir, name), self.dir, with_input))
            path.chmod(0o755)
        self.calendar_bridge = str(self.bin / "calendar-bridge")

    def exchanges(self):
        """(input bytes or None, output bytes) of every recorded process."""
        for out in sorted(self.dir.glob("exchange.*.out")):
            given = out.with_suffix(".in")
            yield (given.read_bytes() if given.exists() else None), out.read_bytes()


def parse(data):
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None


def recorded_documents(recorder):
    """calendar: [(request or None, reply, raw request)]; monitor: [record]."""
    calendar, monitor, problems = [], [], []
    for given, out in recorder.exchanges():
        if given is not None:
            reply = parse(out)
            if reply is None:
                problems.append(f"calendar-bridge wrote no JSON reply: {out[:200]!r}")
            else:
                calendar.append((parse(given), reply, given))
        else:
            for line in out.split(b"\n")[:-1]:  # a last piece without LF was cut short by its reader
                record = parse(line)
                if record is None or b"\r" in line:
                    problems.append(f"monitor-agent wrote a line that is not one JSON object: {line!r}")
                else:
                    monitor.append(record)
    return calendar, monitor, problems


def run_examples(source, recorder):
    problems = []
    for example in ("calendar_bridge.py", "monitor_agent.py"):
        done = subprocess.run([sys.executable, str(source / "examples" / example), "--check", str(recorder.bin)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        if done.returncode != 0:
            problems.append(f"examples/{example} --check failed through the recording wrappers:\n"
                            + done.stdout.decode("utf-8", "replace")[-3000:])
    return problems


# ---- boundary requests --------------------------------------------------------

UUID = "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b"


def uuid(n):
    return f"{n:08x}-1b2c-4d3e-9f80-7a6b5c4d3e2f"


def future(hours):
    from datetime import datetime, timedelta, timezone
    moment = datetime.now(timezone.utc).replace(minute=0, second=0, microsecond=0) + timedelta(days=3, hours=hours)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def boundary_cases():
    """(label, request, accepted): accepted is False when the program refuses
    the request by a member rule. Sent in order, after a "create" of UUID."""
    snapshot = lambda start: {"action": "snapshot", "start": start, "end": "2030-03-05T00:00:00Z"}
    create = lambda **m: {"action": "create", "id": uuid(1), "fingerprint": "f", "start": future(30),
                          "end": future(31), "title": "t", **m}
    notes = lambda n, text: {"action": "appendNotes", "id": uuid(100 + n), "targetCommandId": UUID,
                             "fingerprint": "f", "notes": text}
    cases = [
        ("configure: no calendar", {"action": "configure", "calendarIds": [], "sourceId": "s"}, False),
        ("configure: 1 calendar", {"action": "configure", "calendarIds": ["x"], "sourceId": "s"}, True),
        ("configure: 30 calendars", {"action": "configure", "calendarIds": ["x"] * 30, "sourceId": "s"}, True),
        ("configure: 31 calendars", {"action": "configure", "calendarIds": ["x"] * 31, "sourceId": "s"}, False),
        ("configure: an empty id", {"action": "configure", "calendarIds": [""], "sourceId": "s"}, True),
        ("configure: an id not a string", {"action": "configure", "calendarIds": [1], "sourceId": "s"}, False),
        ("configure: empty sourceId", {"action": "configure", "calendarIds": ["x"], "sourceId": ""}, False),
        ("configure: sourceId a number", {"action": "configure", "calendarIds": ["x"], "sourceId": 5}, False),
        ("configure: no sourceId", {"action": "configure", "calendarIds": ["x"]}, False),
        ("action not text", {"action": 7}, False),
        ("empty action", {"action": ""}, False),
        ("a JSON array", [], False),
    ]
    for start, accepted in [
        ("2030-03-04T09:30:00.250+03:00", True), ("2030-03-04T09:30:00.1234567Z", True),
        ("2028-02-29T00:00:00Z", True), ("2000-02-29T00:00:00Z", True), ("0000-02-29T00:00:00+23:59", True),
        ("2030-02-29T00:00:00Z", False), ("2100-02-29T00:00:00Z", False), ("2030-04-31T00:00:00Z", False),
        ("2030-12-31T23:59:59-23:59", True), ("2030-03-04T24:00:00Z", False), ("2030-03-04T09:60:00Z", False),
        ("2030-03-04T09:30:60Z", False), ("2030-03-04T09:30:00+24:00", False), ("2030-03-04T09:30:00+03:60", False),
        ("2030-13-01T09:30:00Z", False), ("2030-00-01T09:30:00Z", False), ("2030-03-00T09:30:00Z", False),
        ("2030-03-04t09:30:00z", False), ("2030-03-04T09:30:00.Z", False), ("2030-03-04T09:30:00", False),
        ("2030-03-04 09:30", False), ("2030-03-04T09:30:00Z\n", False), ("2030-03-04T09:30:00+0300", False),
        ("２０３０-03-04T09:30:00Z", False),
    ]:
        cases.append((f"snapshot start {start!r}", snapshot(start), accepted))
    cases += [
        ("snapshot start a number", snapshot(5), False),
        ("snapshot: the earliest range, answered in year -0001",
         {"action": "snapshot", "start": "0000-01-01T00:00:00+23:59", "end": "0000-01-01T01:00:00Z"}, True),
        ("snapshot: the latest range, answered in year +10000",
         {"action": "snapshot", "start": "9999-12-31T23:00:00Z", "end": "9999-12-31T23:59:59-23:59"}, True),
        ("create: upper-case id, in the past", create(id=uuid(2).upper(), start="2020-01-01T00:00:00Z",
                                                      end="2020-01-01T01:00:00Z"), True),
        ("create: id of 35", create(id=uuid(3)[:-1]), False),
        ("create: id in braces", create(id="{" + uuid(3) + "}"), False),
        ("create: id not hex", create(id=uuid(3).replace("1b2c", "1g2c")), False),
        ("create: id hyphens moved", create(id=uuid(3).replace("-1b2c-", "1-b2c-")), False),
        ("create: empty fingerprint", create(id=uuid(3), fingerprint=""), False),
        ("create: empty title", create(id=uuid(3), title=""), False),
        ("create: no title", {k: v for k, v in create(id=uuid(3)).items() if k != "title"}, False),
        ("create: title of 512 letters", create(id=uuid(4), title="я" * 512), True),
        ("appendNotes: 10000 code units", notes(1, "n" * 10000), True),
        ("appendNotes: 10001 code units", notes(2, "n" * 10001), False),
        ("appendNotes: blanks only", notes(3, " \t\r\n\u000b\u000c\u0085\u00a0\u1680\u2000\u200a\u2028\u2029"
                                              "\u202f\u205f\u3000"), False),
        ("appendNotes: empty", notes(4, ""), False),
        ("appendNotes: a zero-width space is not white space", notes(5, "\u200b"), True),
        ("appendNotes: notes a number", notes(6, 5), False),
        ("appendNotes: target not a UUID", dict(notes(7, "x"), targetCommandId="x"), False),
    ]
    return cases


# What the schemas cannot say: refused by the program, accepted by the schema.
# Stated in the schemas' descriptions.
SCHEMA_GAPS = [
    ("title of 513 user-perceived characters", lambda: {
        "action": "create", "id": uuid(9), "fingerprint": "f", "start": future(40), "end": future(41),
        "title": "t" * 513}, INVALID_FIELD_PREFIX + "title"),
    ("notes of 5001 characters beyond the Basic Multilingual Plane (10002 UTF-16 code units)", lambda: {
        "action": "appendNotes", "id": uuid(200), "targetCommandId": UUID, "fingerprint": "f",
        "notes": "\U0001F600" * 5001}, "Описание должно содержать от 1 до 10000 символов"),
    ("the same id twice", lambda: {"action": "appendNotes", "id": UUID, "targetCommandId": UUID, "fingerprint": "f",
                                   "notes": "x"}, "Неверная команда описания встречи"),
]


def send(program, binding, env, request):
    data = json.dumps(request, ensure_ascii=False).encode("utf-8")
    done = subprocess.run([program, binding], input=data, stdout=subprocess.PIPE, env=env, timeout=30)
    return json.loads(done.stdout.decode("utf-8"))


def run_boundaries(recorder, real, work):
    """Sets up a store (with an iCloud source and a read-only calendar, which
    the examples' store lacks), then sends every boundary request. Returns
    [(label, request, program accepted, expected)], the gaps' replies and
    problems."""
    env = dict(os.environ, ORBELIX_CALENDAR_DB=os.path.join(work, "boundaries.db"))
    env.pop("ORBELIX_DIAGNOSTICS", None)
    binding = os.path.join(work, "boundaries")
    program = recorder.calendar_bridge
    ask = lambda request: send(program, binding, env, request)
    problems = []
    ask({"action": "status"})  # creates the store
    with sqlite3.connect(env["ORBELIX_CALENDAR_DB"]) as db:
        db.execute("INSERT INTO sources(id, title, type) VALUES ('ICLOUD-SOURCE', 'iCloud', 2)")
        db.execute("INSERT INTO calendars(id, title, source_id, writable) VALUES ('ICLOUD-CAL', 'Shared', "
                   "'ICLOUD-SOURCE', 0)")
    setup = [ask({"action": "authorize"}), ask({"action": "list"})]
    calendars = setup[-1].get("data", {}).get("calendars", []) if setup[-1].get("ok") else []
    local = [c for c in calendars if c.get("kind") == "local"]
    if not local:
        return [], [], [f"boundary set-up: no local calendar listed: {setup}"]
    setup.append(ask({"action": "configure", "calendarIds": [local[0]["id"], "ICLOUD-CAL"],
                      "sourceId": local[0]["sourceId"]}))
    setup.append(ask({"action": "create", "id": UUID, "fingerprint": "f", "start": future(20), "end": future(21),
                      "title": "t"}))
    problems += [f"boundary set-up failed: {reply}" for reply in setup if reply.get("ok") is not True]
    results = []
    for label, request, expected in boundary_cases():
        results.append((label, request, not refused_by_member_rule(request, ask(request)), expected))
    gaps = []
    for label, make, sentence in SCHEMA_GAPS:  # past the recorder: these are refused inside the schema
        request = make()
        gaps.append((label, request, send(real, binding, env, request).get("error"), sentence))
    return results, gaps, problems


# ---- the pages' worked sessions ----------------------------------------------


def fenced_blocks(markdown, heading):
    section = markdown.split(heading, 1)[1].split("\n## ", 1)[0]
    return [block.split("```", 1)[0] for block in section.split("```text\n")[1:]]


def calendar_page_lines(source):
    """[(kind, document, action)]: the JSON lines of the worked session."""
    lines, action = [], None
    for block in fenced_blocks((source / "docs/protocol/calendar-bridge.md").read_text(encoding="utf-8"),
                               "## A worked session"):
        for line in block.splitlines():
            if line.startswith("> {"):
                request = json.loads(line[2:])
                action = request.get("action")
                lines.append(("request", request, action))
            elif line.startswith("< {"):
                text = re.sub(r"\s+exit \d+\s*$", "", line[2:])
                lines.append(("reply", json.loads(text), action))
    return lines


def monitor_page_lines(source):
    lines = []
    for block in fenced_blocks((source / "docs/protocol/monitor-agent.md").read_text(encoding="utf-8"),
                               "## Worked session"):
        lines += [json.loads(line[2:]) for line in block.splitlines() if line.startswith("< {")]
    return lines


# ---- from the sources ------------------------------------------------------------


def from_sources(source):
    calendar = program_text(source / "calendar-bridge")
    frame = program_text(source / "agent-frame")
    catalogue = (source / "docs/protocol/calendar-bridge.md").read_text(encoding="utf-8")
    constants = catalogue.split("```python\n")[-1].split("```", 1)[0]
    return {
        "text members": set(re.findall(r'fields::string\(request, "(\w+)"\)', calendar)),
        "members": set(re.findall(r'fields::(?:string|member)\(request, "(\w+)"\)', calendar)),
        "sentences": {json.loads(m) for m in re.findall(r'^[A-Z0-9_]+ = ("[^"]*")', constants, re.M)},
        "handshake codes": set(re.findall(r'(?:refused\(|code = )"([a-z0-9_]+)"', frame)),
    }


# ---- the checks ---------------------------------------------------------------------

UNSIGNED = {"std::uint16_t": 65535, "std::uint32_t": 4294967295, "std::uint64_t": 18446744073709551615}


def integer_limits(source):
    """(member, largest value) of every unsigned member of the monitor records,
    from their declarations; "ts" is 64 bits."""
    header = (source / "monitor-agent/monitor_event.h").read_text(encoding="utf-8")
    limits = {m: UNSIGNED[t] for t, m in re.findall(r"(std::uint\d+_t) (\w+) = 0;", header)}
    return sorted({**limits, "ts": UNSIGNED["std::uint64_t"]}.items())


def check(schemas, corpus, source):
    """Every finding, as text; none when the schemas say what the programs do."""
    found = schemas.problems()
    if found:
        return found
    actions = sorted(n[len("calendar-bridge/request-"):-len(".schema.json")] for n in schemas.documents
                     if n.startswith("calendar-bridge/request-"))

    def reply_schema(action):
        return f"calendar-bridge/reply-{action}.schema.json" if action in actions \
            else "calendar-bridge/reply-failure.schema.json"

    # What the programs sent and were sent.
    for request, reply, raw in corpus["calendar"]:
        action = request.get("action") if isinstance(request, dict) else None
        name = reply_schema(action)
        if (error := schemas.errors(name, reply)) is not None:
            found.append(f"recorded reply does not match {name}: {error}: {json.dumps(reply, ensure_ascii=False)}")
        if request is None or reply.get("error") in BEFORE_READING:
            continue
        shown = raw.decode("utf-8", "replace")[:300]
        valid = schemas.valid("calendar-bridge/request.schema.json", request)
        if reply.get("ok") is True and not valid:
            found.append(f"a request the program carried out is outside the schema: {shown}: "
                         f"{schemas.errors('calendar-bridge/request.schema.json', request)}")
        if isinstance(request, dict) and refused_by_member_rule(request, reply) and valid:
            found.append(f"a request refused with {reply['error']!r} is inside the schema: {shown}")
    for record in corpus["monitor"]:
        if (error := schemas.errors("monitor-agent/record.schema.json", record)) is not None:
            found.append(f"recorded record does not match: {error}: {json.dumps(record)}")

    # The pages.
    for kind, document, action in corpus["calendar page"]:
        name = "calendar-bridge/request.schema.json" if kind == "request" else reply_schema(action)
        if (error := schemas.errors(name, document)) is not None:
            found.append(f"calendar-bridge.md's worked session, a {kind}, does not match {name}: {error}: "
                         f"{json.dumps(document, ensure_ascii=False)}")
    for record in corpus["monitor page"]:
        if (error := schemas.errors("monitor-agent/record.schema.json", record)) is not None:
            found.append(f"monitor-agent.md's worked session: {error}: {json.dumps(record)}")

    # Boundaries: the schemas accept what the program accepts.
    for label, request, program_accepts, expected in corpus["boundaries"]:
        if program_accepts != expected:
            found.append(f"boundary {label}: the program {'accepts' if program_accepts else 'refuses'} it")
        if schemas.valid("calendar-bridge/request.schema.json", request) != program_accepts:
            found.append(f"boundary {label}: the schema {'refuses' if program_accepts else 'accepts'} it, "
                         f"the program {'accepts' if program_accepts else 'refuses'} it")
    for label, request, error, sentence in corpus["gaps"]:
        if error != sentence or not schemas.valid("calendar-bridge/request.schema.json", request):
            found.append(f"known gap {label}: the program answers {error!r} (expected {sentence!r}); "
                         "the schema accepts it only when that is still a gap: update SCHEMA_GAPS and the schema")
    sample = {r["type"]: r for r in corpus["monitor"]}
    for member, largest in integer_limits(source):
        records = [r for r in sample.values() if member in r]
        if not records:
            found.append(f"no recorded record has the integer member {member}")
        for record in records:
            for value, ok in ((0, True), (largest, True), (largest + 1, False), (-1, False), (1.5, False)):
                if schemas.valid("monitor-agent/record.schema.json", dict(record, **{member: value})) != ok:
                    found.append(f"a {record['type']} record with {member} {value} should be "
                                 f"{'valid' if ok else 'invalid'}")

    # Nothing more than the programs send.
    sent = {"calendar-bridge/request": [r for r, _, _ in corpus["calendar"] if isinstance(r, dict)]
                                       + [r for _, r, _, _ in corpus["boundaries"] if isinstance(r, dict)],
            "calendar-bridge/reply": [reply for _, reply, _ in corpus["calendar"]],
            "monitor-agent/record": corpus["monitor"]}
    for name, document in schemas.documents.items():
        prefix = next((p for p in sent if name.startswith(p)), None)
        if prefix is None:
            continue
        objects = [o for d in sent[prefix] for o in nested_objects(d)]
        for pointer, schema in object_schemas(document):
            met = [o for o in objects if schemas.valid(name, o, schema)]
            if not met:
                found.append(f"{name}#{pointer}: no recorded document is of this shape")
                continue
            for member, member_schema in schema["properties"].items():
                if member not in schema.get("required", []) and not any(member in o for o in met):
                    found.append(f"{name}#{pointer}: optional member {member!r} is in no recorded document")
                values = member_schema.get("enum", [])
                if name == "calendar-bridge/reply-failure.schema.json" and member == "error":
                    continue  # the catalogue, below
                for value in values:
                    if not any(o.get(member) == value for o in met):
                        found.append(f"{name}#{pointer}/properties/{member}: {value!r} is in no recorded document")

    # The sources.
    known = from_sources(source)
    failure = schemas.documents["calendar-bridge/reply-failure.schema.json"]["properties"]["error"]["enum"]
    expected = (known["sentences"] - {INVALID_FIELD_PREFIX}) | {INVALID_FIELD_PREFIX + k for k in known["text members"]}
    if set(failure) != expected:
        found.append(f"the failure sentences differ from the catalogue and the sources: missing "
                     f"{sorted(expected - set(failure))}, extra {sorted(set(failure) - expected)}")
    codes = schemas.documents["monitor-agent/record.schema.json"]["$defs"]["agentError"]["properties"]["detail"]
    if set(codes.get("enum", [])) != known["handshake codes"]:
        found.append(f"the ERROR details {sorted(codes.get('enum', []))} are not the handshake codes of the sources "
                     f"{sorted(known['handshake codes'])}")
    members = {m for n, d in schemas.documents.items() if n.startswith("calendar-bridge/request-")
               for m in d["properties"]} - {"action"}
    if members != known["members"] - {"action"}:
        found.append(f"the request members {sorted(members)} are not those the sources read "
                     f"{sorted(known['members'] - {'action'})}")
    return found


# ---- planted faults -------------------------------------------------------------------


def at(document, pointer):
    node = document
    for part in filter(None, pointer.split("/")):
        node = node[int(part)] if isinstance(node, list) else node[part]
    return node


def add_member(pointer, member, schema):
    return lambda d: at(d, pointer)["properties"].__setitem__(member, schema)


def drop_member(pointer, member):
    def apply(d):
        target = at(d, pointer)
        del target["properties"][member]
        target["required"] = [m for m in target["required"] if m != member]
    return apply


def set_value(pointer, key, value):
    return lambda d: at(d, pointer).__setitem__(key, value)


PLANTED = [
    ("list: a calendar member the program never sends", "calendar-bridge/reply-list.schema.json",
     add_member("/$defs/calendar", "color", {"type": "string"})),
    ("process.start: a member the program never sends", "monitor-agent/record.schema.json",
     add_member("/$defs/processStart", "user", {"type": "string"})),
    ("list: a kind the program never sends", "calendar-bridge/reply-list.schema.json",
     set_value("/$defs/calendar/properties/kind", "enum", ["local", "icloud", "exchange"])),
    ("create: a request member the program does not read", "calendar-bridge/request-create.schema.json",
     add_member("", "location", {"type": "string"})),
    ("list: a reply member the schema lacks", "calendar-bridge/reply-list.schema.json",
     drop_member("/$defs/calendar", "writable")),
    ("usb.mount: a record member the schema lacks", "monitor-agent/record.schema.json",
     drop_member("/$defs/usbMount", "serial")),
    ("snapshot: a reply member the schema lacks", "calendar-bridge/reply-snapshot.schema.json",
     drop_member("/$defs/data", "capturedAt")),
    ("configure: 31 calendars allowed", "calendar-bridge/request-configure.schema.json",
     set_value("/properties/calendarIds", "maxItems", 31)),
    ("configure: no calendar allowed", "calendar-bridge/request-configure.schema.json",
     set_value("/properties/calendarIds", "minItems", 0)),
    ("configure: only 29 calendars allowed", "calendar-bridge/request-configure.schema.json",
     set_value("/properties/calendarIds", "maxItems", 29)),
    ("command id: lower case only", "calendar-bridge/types.schema.json",
     lambda d: at(d, "/$defs/commandId").__setitem__("pattern", at(d, "/$defs/commandId")["pattern"].replace(
         "A-F", ""))),
    ("appendNotes: 10001 code units allowed", "calendar-bridge/request-appendNotes.schema.json",
     set_value("/properties/notes", "maxLength", 10001)),
    ("time: hour 24 allowed", "calendar-bridge/types.schema.json",
     lambda d: at(d, "/$defs/time").__setitem__("pattern", at(d, "/$defs/time")["pattern"].replace(
         "T(?:[01][0-9]|2[0-3])", "T(?:[01][0-9]|2[0-4])"))),
    ("net.connection: remotePort 65536 allowed", "monitor-agent/record.schema.json",
     set_value("/$defs/netConnection/properties/remotePort", "maximum", 65536)),
    ("process.start: pid 2^32 allowed", "monitor-agent/record.schema.json",
     set_value("/$defs/processStart/properties/pid", "maximum", 4294967296)),
    ("usb.file_copy: size 2^64 allowed", "monitor-agent/record.schema.json",
     set_value("/$defs/usbFileCopy/properties/size", "exclusiveMaximum", 18446744073709551617)),
    ("ts: 2^64 allowed, as 18446744073709551615 reads in a double", "monitor-agent/record.schema.json",
     lambda d: at(d, "/$defs/ts").update(maximum=float(18446744073709551615)) or at(d, "/$defs/ts").pop("exclusiveMaximum")),
]


def check_planted(folder, corpus, source, work):
    """Names of the planted faults that the checks do not catch."""
    missed = []
    for n, (label, name, plant) in enumerate(PLANTED):
        copied = pathlib.Path(work, f"planted-{n}")
        shutil.copytree(folder, copied)
        path = copied / name
        document = json.loads(path.read_text(encoding="utf-8"))
        before = copy.deepcopy(document)
        plant(document)
        if document == before:
            missed.append(f"{label}: the fault changed nothing (the schema moved?)")
            continue
        path.write_text(json.dumps(document, ensure_ascii=False, indent=2), encoding="utf-8")
        findings = check(Schemas(copied), corpus, source)
        print(f"{'ok  ' if findings else 'FAIL'}  planted: {label}" + (f": {findings[0]}" if findings else ""))
        if not findings:
            missed.append(label)
    return missed


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip())
        return 2
    source, bin_dir = pathlib.Path(argv[1]).resolve(), argv[2]
    folder = source / "docs/protocol/schemas"
    with tempfile.TemporaryDirectory() as work:
        recorder = Recorder(bin_dir, work)
        problems = run_examples(source, recorder)
        results, gaps, setup_problems = run_boundaries(recorder, os.path.join(bin_dir, "calendar-bridge"), work)
        calendar, monitor, record_problems = recorded_documents(recorder)
        problems += setup_problems + record_problems
        corpus = {"calendar": calendar, "monitor": monitor, "boundaries": results, "gaps": gaps,
                  "calendar page": calendar_page_lines(source), "monitor page": monitor_page_lines(source)}
        counts = {k: len(v) for k, v in corpus.items()}
        print(f"validator: jsonschema {importlib.metadata.version('jsonschema')} under {sys.executable}")
        print("documents: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
        empty = [k for k, v in counts.items() if v == 0]
        problems += [f"nothing to validate in {k}" for k in empty]
        problems += check(Schemas(folder), corpus, source)
        for problem in problems:
            print("FAIL  " + problem)
        if not problems:
            print("ok    every document as the schemas say, and the schemas no wider")
        missed = check_planted(folder, corpus, source, work)
        for label in missed:
            print("FAIL  planted fault not caught: " + label)
    failed = len(problems) + len(missed)
    print(f"protocol_schemas_test.py: {failed} failed" if failed else "protocol_schemas_test.py: all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

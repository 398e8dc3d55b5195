#!/usr/bin/env python3
"""A client of calendar-bridge, as the desktop application would write it.

    calendar_bridge.py --check <bin dir>   drive <bin dir>/calendar-bridge
                                           against the stand-in calendar store
                                           in a temporary folder; exit 0 only
                                           if every answer is the documented one
    calendar_bridge.py [--help]            this text

Written from docs/protocol/calendar-bridge.md alone; standard library only.
CalendarBridge is the part to port: one process per request, the requests
for one binding directory serialised, replies read to the end of output, and
failures told apart by their sentence (the constants below).
"""

import fcntl
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta, timezone
from typing import NamedTuple, Optional

# The message catalogue's constants, as the page gives them.
NO_BINDING_DIRECTORY = "Не указан каталог привязки"
BUSY = "Календарь занят другой командой"
INVALID_REQUEST = "Неверный запрос"
INVALID_FIELD_PREFIX = "Неверное поле "  # followed by the key
UNKNOWN_ACTION = "Неизвестная команда календаря"
ACCESS_REQUIRED = "Разрешите Orbelix доступ к календарю в настройках macOS"
SELECTED_CALENDAR_UNAVAILABLE = "Выбранный календарь недоступен. Проверьте подключение"
CHOOSE_1_TO_30_CALENDARS = "Выберите от 1 до 30 календарей"
CHOOSE_ICLOUD_OR_LOCAL = "Выберите iCloud или локальный календарь"
CALENDAR_UNAVAILABLE = "Недоступный календарь"
WORK_CALENDAR_READ_ONLY = "Рабочий календарь доступен только для чтения"
TIME_MISSING = "Не указано время"
TIME_INVALID = "Неверное время"
RANGE_INVALID = "Диапазон должен быть от одной секунды до 100 дней"
TOO_MANY_EVENTS = "Слишком много событий: сократите диапазон"
INVALID_COMMAND_ID = "Неверный идентификатор команды"
NOT_FUTURE_OR_TOO_LONG = "Выберите будущую встречу не длиннее суток"
TIME_BUSY = "Время занято в календаре Mac"
WORK_CALENDAR_UNAVAILABLE = "Рабочий календарь недоступен"
EVENT_NOT_CONFIRMED = "Не удалось подтвердить запись события"
COMMAND_KEY_REUSED = "Ключ команды уже использован с другими данными"
CREATE_OUTCOME_UNKNOWN = "Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную"
APPOINTMENT_DELETED_OR_CHANGED = "Ранее созданная встреча удалена или изменена. Проверьте её вручную"
INVALID_NOTES_COMMAND = "Неверная команда описания встречи"
NOTES_MISSING = "Не указано описание"
MEETING_NOT_FOUND = "Рабочая встреча не найдена или перенесена в другой календарь"
NOTES_LENGTH = "Описание должно содержать от 1 до 10000 символов"
NOTES_OUTCOME_UNKNOWN = "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу"
NOTES_TOO_LARGE = "Заметки встречи слишком велики"
NOTES_NOT_CONFIRMED = "Календарь не подтвердил описание"
GENERIC_FAILURE = "Операция календаря не завершена. Проверьте доступ и подключение iCloud"


class Reply(NamedTuple):
    sent: bytes  # the request exactly as written
    raw: bytes  # the envelope exactly as received (no trailing newline)
    exit_status: int
    ok: bool
    data: Optional[dict]
    error: Optional[str]  # a sentence of the catalogue


# One lock per binding directory: the helper never waits for its own lock,
# so the application queues the requests of one directory itself.
_directory_locks = {}
_directory_locks_guard = threading.Lock()


def _lock_for(directory):
    with _directory_locks_guard:
        return _directory_locks.setdefault(os.path.realpath(directory), threading.Lock())


def spawn(program, binding_directory, request, env=None):
    """One process, one request: write it, close the pipe, read the reply to
    the end, wait for the exit. `request` is a dict, or bytes sent as they
    are. No lock of our own is taken here."""
    data = request if isinstance(request, bytes) else json.dumps(
        request, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    args = [program] if binding_directory is None else [program, binding_directory]
    # communicate() (inside run) ignores EPIPE: the helper may exit without
    # reading its input (busy, no argument); its reply is read all the same.
    done = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    envelope = json.loads(done.stdout.decode("utf-8")) if done.stdout else {}
    return Reply(data, done.stdout, done.returncode, envelope.get("ok") is True, envelope.get("data"), envelope.get("error"))


class CalendarBridge:
    """The calendar helper for one binding directory (per user, a folder of
    the application's own, mode 0700)."""

    def __init__(self, program, binding_directory, env=None, busy_retries=20, busy_delay=0.1):
        self.program = program
        self.directory = binding_directory
        self.env = env
        self.busy_retries = busy_retries
        self.busy_delay = busy_delay

    def request(self, action, **members):
        # Serialised per directory; a busy answer (another program holding
        # the lock) changed nothing, so it is repeated after a pause.
        with _lock_for(self.directory):
            for _ in range(self.busy_retries):
                reply = spawn(self.program, self.directory, {"action": action, **members}, self.env)
                if reply.error != BUSY:
                    return reply
                time.sleep(self.busy_delay)
            return reply

    def status(self):
        return self.request("status")

    def authorize(self):  # holds the lock while the user answers the prompt
        return self.request("authorize")

    def list(self):
        return self.request("list")

    def configure(self, calendar_ids, source_id):
        return self.request("configure", calendarIds=calendar_ids, sourceId=source_id)

    def snapshot(self, start, end):
        return self.request("snapshot", start=start, end=end)

    def create(self, command_id, fingerprint, start, end, title):
        # command_id: a UUID in lower case, sent byte for byte the same every time.
        return self.request("create", id=command_id, fingerprint=fingerprint, start=start, end=end, title=title)

    def append_notes(self, command_id, target_command_id, fingerprint, notes):
        return self.request("appendNotes", id=command_id, targetCommandId=target_command_id,
                            fingerprint=fingerprint, notes=notes)

    def configure_again(self, chosen, work_source):
        """After a full sync (SELECTED_CALENDAR_UNAVAILABLE that persists): the
        calendars have new identifiers. `chosen` are the "list" entries the
        user chose, `work_source` the entry whose source was configured, all
        kept from before. Each is found again by title, source title and kind,
        and "configure" is sent with the new identifiers; the helper takes its
        work calendar back. None when one is not found exactly once: ask the
        user to choose again."""
        listed = self.list()
        if not listed.ok:
            return listed
        calendars = listed.data["calendars"]

        def same(a, b, keys):
            return all(a[k] == b[k] for k in keys)

        ids = []
        for entry in chosen:
            found = [c for c in calendars if same(c, entry, ("title", "source", "kind"))]
            if len(found) != 1:
                return None
            ids.append(found[0]["id"])
        sources = {c["sourceId"] for c in calendars if same(c, work_source, ("source", "kind"))}
        if len(sources) != 1:
            return None
        return self.configure(ids, sources.pop())


# What to do about a failure, by its sentence.
RETRY_LATER = {BUSY, GENERIC_FAILURE, SELECTED_CALENDAR_UNAVAILABLE, EVENT_NOT_CONFIRMED}
CHECK_BY_HAND = {CREATE_OUTCOME_UNKNOWN, APPOINTMENT_DELETED_OR_CHANGED,
                 NOTES_OUTCOME_UNKNOWN, NOTES_NOT_CONFIRMED, MEETING_NOT_FOUND}
NEEDS_SELECTION = {"snapshot", "create", "appendNotes"}
NEVER = "fix the client: the same request never succeeds"


def _lone_surrogate(value):
    if isinstance(value, str):
        return any(0xD800 <= ord(c) <= 0xDFFF for c in value)
    if isinstance(value, dict):
        return any(_lone_surrogate(k) or _lone_surrogate(v) for k, v in value.items())
    if isinstance(value, list):
        return any(_lone_surrogate(v) for v in value)
    return False


def readable_request(sent):
    """Whether the helper can read these bytes as a request at all: UTF-8
    without NUL, one JSON object, no lone surrogate escape. A request that
    is not answers the generic failure every time it is sent."""
    try:
        text = sent.decode("utf-8")
        if "\0" in text:
            return False
        value = json.loads(text, parse_constant=lambda name: int(""))  # NaN, Infinity: not JSON
    except ValueError:
        return False
    return isinstance(value, dict) and not _lone_surrogate(value)


def advice(reply, configured=None):
    """configured: what "status" last said of the selection, if known."""
    if reply.ok:
        return "done"
    if reply.error == ACCESS_REQUIRED:
        return "ask for access"
    if reply.error == GENERIC_FAILURE:
        # The generic failure covers transient store and disk errors, which
        # a retry can cure, and requests that cannot succeed, which the
        # client tells apart by what it knows of its own request.
        if not readable_request(reply.sent):
            return NEVER
        if configured is False and json.loads(reply.sent).get("action") in NEEDS_SELECTION:
            return "configure first"
    if reply.error in RETRY_LATER:
        return "retry later"
    if reply.error in CHECK_BY_HAND:
        return "show, and let the user check the calendar"
    return "show"


# ---- the check against the stand-ins ----

def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def millis(moment):
    return int(moment.timestamp() * 1000)


class Check:
    def __init__(self):
        self.failures = 0

    def that(self, label, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + label + ("" if condition else "  " + detail))
        self.failures += 0 if condition else 1

    def bytes(self, label, reply, expected, status):
        self.that(label, reply.raw == expected.encode("utf-8") and reply.exit_status == status,
                  f"got {reply.raw.decode('utf-8', 'replace')} exit {reply.exit_status}")

    def fails(self, label, reply, sentence):
        self.bytes(label, reply, json.dumps({"ok": False, "error": sentence}, ensure_ascii=False,
                                            separators=(",", ":")), 1)


def run_check(bin_dir):
    program = os.path.join(bin_dir, "calendar-bridge")
    check = Check()
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ORBELIX_CALENDAR_DB=os.path.join(work, "calendar.db"))
        env.pop("ORBELIX_DIAGNOSTICS", None)
        binding = os.path.join(work, "binding")
        bridge = CalendarBridge(program, binding, env)
        ok_data = lambda data: json.dumps({"data": data, "ok": True}, ensure_ascii=False, separators=(",", ":"),
                                          sort_keys=True)

        def db(sql, *args):
            with sqlite3.connect(env["ORBELIX_CALENDAR_DB"]) as connection:
                return connection.execute(sql, args).fetchall()

        # Start-up.
        check.fails("no argument", spawn(program, None, {"action": "status"}, env), NO_BINDING_DIRECTORY)
        check.that("no argument creates nothing", not os.path.exists(binding))
        check.bytes("status, fresh", bridge.status(), ok_data({"authorized": False, "configured": False}), 0)
        check.that("binding directory 0700, empty .lock 0600",
                   os.stat(binding).st_mode & 0o777 == 0o700 and os.stat(binding + "/.lock").st_mode & 0o777 == 0o600
                   and os.path.getsize(binding + "/.lock") == 0)
        check.fails("list before access", bridge.list(), ACCESS_REQUIRED)
        check.that("the application is told to ask for access", advice(bridge.list()) == "ask for access")

        # "authorize" holds the lock while the user answers: others are busy.
        db("INSERT INTO settings(key, value) VALUES ('access_delay_ms', '3000')")
        results = []
        pending = threading.Thread(target=lambda: results.append(bridge.authorize()))
        pending.start()
        busy = None
        while pending.is_alive() and busy is None:
            reply = spawn(program, binding, {"action": "status"}, env)  # bypassing our own queue on purpose
            busy = reply if reply.error == BUSY else None
            time.sleep(0.05)
        pending.join()
        check.that("a request while the prompt is open is refused at once", busy is not None)
        if busy:
            check.fails("busy reply", busy, BUSY)
        check.bytes("authorize", results[0], ok_data({"authorized": True}), 0)
        db("DELETE FROM settings WHERE key = 'access_delay_ms'")

        # Another program holding the lock for a moment: the client retries.
        with open(binding + "/.lock", "r+") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            threading.Timer(0.3, lambda: fcntl.flock(lock, fcntl.LOCK_UN)).start()
            check.bytes("status retried past a busy lock", bridge.status(),
                        ok_data({"authorized": True, "configured": False}), 0)

        # The request itself.
        check.fails("a JSON array", spawn(program, binding, b"[]", env), INVALID_REQUEST)
        check.fails("empty input", spawn(program, binding, b"", env), GENERIC_FAILURE)
        for label, sent in [("empty input", b""), ("not UTF-8", b'{"action":"status","x":"\xff"}'),
                            ("a NUL byte", b'{"action":"status"}\0'), ("a bare string", b'"status"'),
                            ("a lone surrogate escape", b'{"action":"status","x":"\\ud83d"}')]:
            reply = spawn(program, binding, sent, env)
            check.that(label + ": generic failure, never retried",
                       reply.error == GENERIC_FAILURE and advice(reply) == NEVER, repr(reply.raw))
        check.that("a surrogate pair is readable", readable_request(b'{"action":"status","x":"\\ud83d\\ude00"}'))
        check.fails("no action", spawn(program, binding, {}, env), INVALID_FIELD_PREFIX + "action")
        check.fails("over 1 MiB", spawn(program, binding, b" " * 1048577, env), INVALID_REQUEST)

        # Set-up: list, then configure.
        listed = bridge.list()
        calendars = listed.data["calendars"] if listed.ok else []
        check.that("list: the seeded calendar with the documented members",
                   len(calendars) == 1 and set(calendars[0]) == {"id", "kind", "source", "sourceId", "title", "writable"}
                   and calendars[0]["kind"] == "local" and calendars[0]["writable"] is True, repr(listed.raw))
        calendar, source = calendars[0]["id"], calendars[0]["sourceId"]
        check.fails("configure, no calendars", bridge.configure([], source), CHOOSE_1_TO_30_CALENDARS)
        check.fails("configure, unknown source", bridge.configure([calendar], "nope"), CHOOSE_ICLOUD_OR_LOCAL)
        check.fails("configure, unknown calendar", bridge.configure(["nope"], source), CALENDAR_UNAVAILABLE)
        unconfigured = bridge.snapshot("2030-01-01T00:00:00Z", "2030-01-02T00:00:00Z")
        check.fails("snapshot before configure", unconfigured, GENERIC_FAILURE)
        check.that("not configured, as status says: configure first",
                   advice(unconfigured, configured=bridge.status().data["configured"]) == "configure first")
        check.bytes("configure", bridge.configure([calendar], source), ok_data({"configured": True}), 0)
        with open(binding + "/selection.json") as f:
            selection = json.load(f)
        check.that("selection.json 0600 with calendarIds and targetId",
                   os.stat(binding + "/selection.json").st_mode & 0o777 == 0o600
                   and sorted(selection) == ["calendarIds", "targetId"] and selection["calendarIds"] == [calendar])
        check.bytes("status, configured", bridge.status(), ok_data({"authorized": True, "configured": True}), 0)
        check.fails("an action name is case-sensitive", bridge.request("Status"), UNKNOWN_ACTION)

        # Snapshot: clipped intervals, in the store's order; touching,
        # cancelled and free events are not busy.
        day = datetime.now(timezone.utc).replace(hour=0, minute=0, second=0, microsecond=0) + timedelta(days=2)
        at = lambda hours, minutes=0: day + timedelta(hours=hours, minutes=minutes)
        for name, start, end, status, availability in [("personal", at(7, 30), at(10), 0, 0),
                                                       ("touching", at(18), at(19), 0, 0),
                                                       ("cancelled", at(11), at(12), 3, 0),
                                                       ("free", at(12), at(13), 0, 1),
                                                       ("tentative", at(17), at(20), 2, 2)]:
            db("INSERT INTO events(id, calendar_id, title, start_ms, end_ms, status, availability)"
               " VALUES (?, ?, ?, ?, ?, ?, ?)", name, calendar, name, millis(start), millis(end), status, availability)
        reply = bridge.snapshot(iso(at(8)).replace("Z", ".250Z"), iso(at(18)))
        expected = ('{"data":{"capturedAt":"CAPTURED","end":"%s","intervals":[{"end":"%s","start":"%s"},'
                    '{"end":"%s","start":"%s"}],"start":"%s"},"ok":true}'
                    % (iso(at(18)), iso(at(10)), iso(at(8)), iso(at(18)), iso(at(17)), iso(at(8))))
        captured = re.sub(rb'"capturedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"', b'"capturedAt":"CAPTURED"', reply.raw)
        check.that("snapshot: clipped, store order, whole seconds", captured == expected.encode() and
                   reply.exit_status == 0, repr(reply.raw))
        check.fails("snapshot without start", bridge.request("snapshot", end=iso(at(18))), TIME_MISSING)
        check.fails("snapshot, unreadable start", bridge.snapshot("2030-03-04 09:30", iso(at(18))), TIME_INVALID)
        check.fails("snapshot over 100 days", bridge.snapshot(iso(at(8)), iso(at(8) + timedelta(days=100, seconds=1))),
                    RANGE_INVALID)

        # Create: once per command id.
        interview = dict(command_id="3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b", fingerprint="candidate-42-v1",
                         start=iso(at(14)), end=iso(at(15)), title="Интервью: Анна Смирнова")
        first, second = bridge.create(**interview), bridge.create(**interview)
        first_create = first
        event_id = first.data["eventId"] if first.ok else None
        check.that("create twice: one eventId", first.ok and second.raw == first.raw and second.exit_status == 0,
                   repr((first.raw, second.raw)))
        link = "orbelix-calendar://command/" + interview["command_id"]
        check.that("one appointment, with the command link",
                   db("SELECT count(*) FROM events WHERE url = ?", link) == [(1,)])
        with open(os.path.join(binding, interview["command_id"] + ".json"), "rb") as f:
            receipt = f.read()
        check.that("its receipt", receipt == ('{"eventId":"%s","fingerprint":"candidate-42-v1"}' % event_id).encode(),
                   repr(receipt))
        check.fails("same id, other data", bridge.create(**dict(interview, fingerprint="candidate-42-v2")),
                    COMMAND_KEY_REUSED)
        check.fails("create, bad id", bridge.create(**dict(interview, command_id="3f2b8c1e5d4a")), INVALID_COMMAND_ID)
        other = "0c9a1f52-3b7e-4d21-8f6a-5e4d3c2b1a09"
        check.fails("create in the past", bridge.create(**dict(interview, command_id=other, start=iso(at(-72)),
                                                               end=iso(at(-71)))), NOT_FUTURE_OR_TOO_LONG)
        check.fails("create over a busy event", bridge.create(**dict(interview, command_id=other, start=iso(at(9)),
                                                                     end=iso(at(10)))), TIME_BUSY)
        check.that("a refused create leaves no receipt", not os.path.exists(os.path.join(binding, other + ".json")))

        # The letter case of command ids: one receipt on a case-insensitive
        # volume, two on a case-sensitive one.
        upper = interview["command_id"].upper()
        moved = dict(interview, command_id=upper, start=iso(at(21)), end=iso(at(22)))
        insensitive = os.path.exists(os.path.join(binding, upper + ".json"))
        reply = bridge.create(**moved)
        if insensitive:
            check.fails("upper-case id, case-insensitive volume", reply, APPOINTMENT_DELETED_OR_CHANGED)
        else:
            check.that("upper-case id, case-sensitive volume: a second receipt",
                       reply.ok and reply.data["eventId"] != event_id
                       and os.path.exists(os.path.join(binding, upper + ".json")), repr(reply.raw))

        # The saved appointment is not found again: the receipt stays pending,
        # and the repetition finds the appointment by its link.
        unconfirmed = dict(interview, command_id="5b1d7e3a-9c2f-4a86-b0e4-6f8a2d1c3e57", start=iso(at(15)),
                           end=iso(at(16)))
        db("INSERT INTO faults(operation) VALUES ('find_saved_event')")
        reply = bridge.create(**unconfirmed)
        check.fails("create, not confirmed", reply, EVENT_NOT_CONFIRMED)
        check.that("not confirmed: repeat it", advice(reply) == "retry later")
        db("DELETE FROM faults")
        saved = db("SELECT id FROM events WHERE url = ?", "orbelix-calendar://command/" + unconfirmed["command_id"])
        check.that("one appointment saved", len(saved) == 1, repr(saved))
        repeated = bridge.create(**unconfirmed)
        check.bytes("repeated: completed by its link", repeated, ok_data({"eventId": saved[0][0] if saved else ""}), 0)

        # A store error after the pending receipt: the command stays unknown.
        refused = dict(interview, command_id="7e2c4a6b-8d0f-4e1a-9b3c-5d7f9a1b3c5e", start=iso(at(16)),
                       end=iso(at(17)))
        db("INSERT INTO faults(operation) VALUES ('save_event')")
        reply = bridge.create(**refused)
        check.fails("create, save refused", reply, GENERIC_FAILURE)
        check.that("a store error: retry later", advice(reply, configured=True) == "retry later")
        db("DELETE FROM faults")
        reply = bridge.create(**refused)
        check.fails("repeated after a refused save", reply, CREATE_OUTCOME_UNKNOWN)
        check.that("the user is sent to the calendar", advice(reply).startswith("show, and"))

        # appendNotes: once per command id.
        notes = dict(command_id="8d0e6f4a-1b2c-4d3e-9f80-7a6b5c4d3e2f", target_command_id=interview["command_id"],
                     fingerprint="notes-42-v1", notes="Ссылка на звонок: https://example.org/room/42")
        first, second = bridge.append_notes(**notes), bridge.append_notes(**notes)
        check.bytes("append", first, ok_data({"eventId": event_id}), 0)
        check.bytes("append again", second, ok_data({"eventId": event_id}), 0)
        check.that("appended once", db("SELECT notes FROM events WHERE id = ?", event_id) == [(notes["notes"],)])
        later = dict(notes, command_id="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", fingerprint="notes-42-v2",
                     notes="Перенесено на 15:00")
        check.bytes("a second description", bridge.append_notes(**later), ok_data({"eventId": event_id}), 0)
        check.that("after two line feeds",
                   db("SELECT notes FROM events WHERE id = ?", event_id) == [(notes["notes"] + "\n\n" + later["notes"],)])
        check.fails("the first again, notes changed since", bridge.append_notes(**notes), NOTES_OUTCOME_UNKNOWN)
        fresh = "1f2e3d4c-5b6a-4978-8a6b-5c4d3e2f1a0b"
        check.fails("append, equal ids", bridge.append_notes(**dict(notes, command_id=notes["target_command_id"])),
                    INVALID_NOTES_COMMAND)
        check.fails("append, no notes", bridge.request("appendNotes", id=fresh, targetCommandId=interview["command_id"],
                                                      fingerprint="f"), NOTES_MISSING)
        check.fails("append, blank notes", bridge.append_notes(**dict(notes, command_id=fresh, notes=" \n")),
                    NOTES_LENGTH)
        check.fails("append to an unconfirmed create",
                    bridge.append_notes(**dict(notes, command_id=fresh, target_command_id=refused["command_id"])),
                    MEETING_NOT_FOUND)
        check.fails("append to an unknown create",
                    bridge.append_notes(**dict(notes, command_id=fresh, target_command_id=other)), GENERIC_FAILURE)

        # A full sync: every calendar under a new identifier, its events with
        # it. Retrying does not help; listing and configuring again does, and
        # the appointment is found again in the same work calendar.
        for (old,) in db("SELECT id FROM calendars"):
            db("UPDATE calendars SET id = 'synced-' || id WHERE id = ?", old)
            db("UPDATE events SET calendar_id = 'synced-' || calendar_id WHERE calendar_id = ?", old)
        check.fails("after a full sync", bridge.snapshot(iso(at(8)), iso(at(9))), SELECTED_CALENDAR_UNAVAILABLE)
        check.fails("after a full sync, again", bridge.create(**interview), SELECTED_CALENDAR_UNAVAILABLE)
        check.bytes("configured again", bridge.configure_again([calendars[0]], calendars[0]),
                    ok_data({"configured": True}), 0)
        check.that("the same work calendar, the only one",
                   db("SELECT id FROM calendars WHERE title = 'Orbelix'") == [("synced-" + selection["targetId"],)])
        check.that("the interview repeated after the sync", bridge.create(**interview).raw == first_create.raw)
        check.bytes("a description repeated after the sync", bridge.append_notes(**later),
                    ok_data({"eventId": event_id}), 0)
        calendar = "synced-" + calendar

        # The interview is busy time now; its deletion is noticed.
        reply = bridge.snapshot(iso(at(14)), iso(at(15)))
        check.that("the interview in a snapshot", reply.ok and
                   {"start": iso(at(14)), "end": iso(at(15))} in reply.data["intervals"], repr(reply.raw))
        db("DELETE FROM events WHERE id = ?", event_id)
        check.fails("repeated after the appointment was deleted", bridge.create(**interview),
                    APPOINTMENT_DELETED_OR_CHANGED)

        # A selected calendar gone.
        db("UPDATE calendars SET id = 'gone' WHERE id = ?", calendar)
        check.fails("a selected calendar gone", bridge.snapshot(iso(at(8)), iso(at(9))), SELECTED_CALENDAR_UNAVAILABLE)
        db("UPDATE calendars SET id = ? WHERE id = 'gone'", calendar)
        check.that("every reply without a trailing newline", not bridge.status().raw.endswith(b"\n"))

    print(f"calendar_bridge.py: {check.failures} failed" if check.failures else "calendar_bridge.py: all passed")
    return 1 if check.failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return run_check(argv[2])
    print(__doc__.strip())
    return 0 if len(argv) == 1 or argv[1:] in (["--help"], ["-h"]) else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

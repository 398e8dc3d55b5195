// calendar-bridge: every action's typed result, the failures by their
// sentence, constant and retry word, and requests that get no reply.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';
import { CalendarBridge, catalogue, lookUpSentence, sentences, type CalendarResult, type FailureConstant } from '@orbelix/helpers';
import { cleanEnv, fakeProgram, program, show, sql, temporaryFolder } from './support';

const work = temporaryFolder();
const database = path.join(work, 'calendar.db');
const env = cleanEnv({ ORBELIX_CALENDAR_DB: database });
const binding = path.join(work, 'binding');
const bridge = new CalendarBridge({ program: program('calendar-bridge'), bindingDirectory: binding, env });

function refused(result: CalendarResult<never> | CalendarResult<'status'> | { ok: boolean }, constant: FailureConstant, field: string | null = null): void {
  const entry = catalogue.find((e) => e.constant === constant);
  assert.ok(entry);
  const error = field === null ? entry.sentence : entry.sentence + field;
  assert.deepEqual(result, { ok: false, kind: 'refused', error, constant, retry: entry.retry, field, raw: JSON.stringify({ ok: false, error }) });
}

const iso = (date: Date) => date.toISOString().replace(/\.\d{3}Z$/, 'Z');
const day = new Date(Date.UTC(new Date().getUTCFullYear() + 1, 2, 4));
const at = (hours: number) => iso(new Date(day.getTime() + hours * 3_600_000));
const interview = { id: '3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b', fingerprint: 'candidate-42-v1', start: at(14), end: at(15), title: 'Интервью: Анна Смирнова' };

// One session through every action, in order: each step builds on the one before.
test('every action: typed data on success, the catalogue\'s sentence with its constant and retry word on failure', async (t) => {
  await t.test('status and list before access', async () => {
    assert.deepEqual(await bridge.status(), {
      ok: true, kind: 'success', data: { authorized: false, configured: false }, raw: '{"data":{"authorized":false,"configured":false},"ok":true}',
    });
    const listed = await bridge.list();
    refused(listed, 'ACCESS_REQUIRED');
    assert.equal(!listed.ok && listed.retry, 'after-change');
  });

  let calendar = '';
  let source = '';
  await t.test('authorize, list, configure', async () => {
    const authorized = await bridge.authorize();
    assert.ok(authorized.ok && authorized.data.authorized === true);
    const listed = await bridge.list();
    assert.ok(listed.ok, show(listed));
    const [first] = listed.data.calendars;
    assert.ok(first && first.kind === 'local' && first.writable && listed.data.calendars.length === 1);
    calendar = first.id;
    source = first.sourceId;
    refused(await bridge.configure({ calendarIds: [], sourceId: source }), 'CHOOSE_1_TO_30_CALENDARS');
    refused(await bridge.configure({ calendarIds: [calendar], sourceId: 'nope' }), 'CHOOSE_ICLOUD_OR_LOCAL');
    refused(await bridge.configure({ calendarIds: ['nope'], sourceId: source }), 'CALENDAR_UNAVAILABLE');
    refused(await bridge.configure({ calendarIds: [calendar], sourceId: '' }), 'INVALID_FIELD_PREFIX', 'sourceId');
    const early = await bridge.snapshot({ start: at(8), end: at(18) });
    refused(early, 'GENERIC_FAILURE');
    assert.equal(!early.ok && early.retry, 'by-request');
    assert.deepEqual((await bridge.configure({ calendarIds: [calendar], sourceId: source })).ok, true);
    const status = await bridge.status();
    assert.ok(status.ok && status.data.configured);
  });

  await t.test('snapshot', async () => {
    sql(database, 'INSERT INTO events(id, calendar_id, title, start_ms, end_ms) VALUES (?, ?, ?, ?, ?)',
      'personal', calendar, 'personal', Date.parse(at(7.5)), Date.parse(at(10)));
    const snapshot = await bridge.snapshot({ start: at(8), end: at(18) });
    assert.ok(snapshot.ok, show(snapshot));
    assert.deepEqual(snapshot.data.intervals, [{ start: at(8), end: at(10) }]);
    assert.match(snapshot.data.capturedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    refused(await bridge.snapshot({ start: '2030-03-04 09:30', end: at(18) }), 'TIME_INVALID');
    refused(await bridge.snapshot({ start: at(8), end: iso(new Date(Date.parse(at(8)) + 100 * 86_400_000 + 1000)) }), 'RANGE_INVALID');
    refused(await bridge.sendRaw(JSON.stringify({ action: 'snapshot', end: at(18) })), 'TIME_MISSING');
  });

  let eventId = '';
  await t.test('create, once per command id', async () => {
    const first = await bridge.create(interview);
    assert.ok(first.ok, show(first));
    eventId = first.data.eventId;
    assert.deepEqual(await bridge.create(interview), first);
    refused(await bridge.create({ ...interview, fingerprint: 'candidate-42-v2' }), 'COMMAND_KEY_REUSED');
    refused(await bridge.create({ ...interview, id: '3f2b8c1e5d4a' }), 'INVALID_COMMAND_ID');
    const other = '0c9a1f52-3b7e-4d21-8f6a-5e4d3c2b1a09';
    refused(await bridge.create({ ...interview, id: other, start: '2020-01-01T00:00:00Z', end: '2020-01-01T01:00:00Z' }), 'NOT_FUTURE_OR_TOO_LONG');
    refused(await bridge.create({ ...interview, id: other, start: at(9), end: at(10) }), 'TIME_BUSY');
    refused(await bridge.create({ ...interview, id: other, start: at(20), end: at(21), title: 'я'.repeat(513) }), 'INVALID_FIELD_PREFIX', 'title');
  });

  await t.test('a create not confirmed: the repetition finds it by its link', async () => {
    const unconfirmed = { ...interview, id: '5b1d7e3a-9c2f-4a86-b0e4-6f8a2d1c3e57', start: at(15), end: at(16) };
    sql(database, "INSERT INTO faults(operation) VALUES ('find_saved_event')");
    const first = await bridge.create(unconfirmed);
    sql(database, 'DELETE FROM faults');
    refused(first, 'EVENT_NOT_CONFIRMED');
    assert.equal(!first.ok && first.retry, 'yes');
    const saved = sql(database, 'SELECT id FROM events WHERE url = ?', `orbelix-calendar://command/${unconfirmed.id}`);
    assert.equal(saved.length, 1);
    const repeated = await bridge.create(unconfirmed);
    assert.ok(repeated.ok && repeated.data.eventId === saved[0][0], show(repeated));
  });

  await t.test('create whose outcome is unknown: pending, and its appointment gone', async () => {
    const unconfirmed = { ...interview, id: '6c2e8f4b-0d3a-4b97-a1f5-7a9b3e2d4f68', start: at(17), end: at(18) };
    sql(database, "INSERT INTO faults(operation) VALUES ('find_saved_event')");
    refused(await bridge.create(unconfirmed), 'EVENT_NOT_CONFIRMED');
    sql(database, 'DELETE FROM faults');
    sql(database, 'DELETE FROM events WHERE url = ?', `orbelix-calendar://command/${unconfirmed.id}`);
    const repeated = await bridge.create(unconfirmed);
    refused(repeated, 'CREATE_OUTCOME_UNKNOWN');
    assert.equal(!repeated.ok && repeated.retry, 'after-change');
  });

  await t.test('killed after saving: no reply, retry yes, and the repetition completes it by its link', async () => {
    const crashed = { ...interview, id: '7e2c4a6b-8d0f-4e1a-9b3c-5d7f9a1b3c5e', start: at(19), end: at(20) };
    sql(database, "INSERT INTO faults(operation) VALUES ('crash_after_save_event')");
    const killed = await bridge.create(crashed);
    sql(database, 'DELETE FROM faults');
    assert.ok(!killed.ok && killed.kind === 'failed', show(killed));
    assert.deepEqual([killed.reason, killed.retry, killed.raw], ['no-reply', 'yes', '']);
    const saved = sql(database, 'SELECT id FROM events WHERE url = ?', `orbelix-calendar://command/${crashed.id}`);
    assert.equal(saved.length, 1);
    const again = await bridge.create(crashed);
    assert.ok(again.ok && again.data.eventId === saved[0][0], show(again));
    assert.deepEqual(await bridge.create(crashed), again);
  });

  await t.test('appendNotes, once per command id', async () => {
    const notes = { id: '8d0e6f4a-1b2c-4d3e-9f80-7a6b5c4d3e2f', targetCommandId: interview.id, fingerprint: 'notes-42-v1', notes: 'Ссылка на звонок' };
    const first = await bridge.appendNotes(notes);
    assert.ok(first.ok && first.data.eventId === eventId, show(first));
    assert.deepEqual(await bridge.appendNotes(notes), first);
    assert.deepEqual(sql(database, 'SELECT notes FROM events WHERE id = ?', eventId), [['Ссылка на звонок']]);
    const later = { ...notes, id: '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d', fingerprint: 'notes-42-v2', notes: 'Перенесено' };
    assert.ok((await bridge.appendNotes(later)).ok);
    refused(await bridge.appendNotes(notes), 'NOTES_OUTCOME_UNKNOWN');
    const fresh = '1f2e3d4c-5b6a-4978-8a6b-5c4d3e2f1a0b';
    refused(await bridge.appendNotes({ ...notes, id: interview.id }), 'INVALID_NOTES_COMMAND');
    refused(await bridge.appendNotes({ ...notes, id: fresh, notes: ' \n' }), 'NOTES_LENGTH');
    refused(await bridge.appendNotes({ ...notes, id: fresh, targetCommandId: '6c2e8f4b-0d3a-4b97-a1f5-7a9b3e2d4f68' }), 'MEETING_NOT_FOUND');
    refused(await bridge.sendRaw(JSON.stringify({ action: 'appendNotes', id: fresh, targetCommandId: interview.id, fingerprint: 'f' })), 'NOTES_MISSING');
  });

  await t.test('requests the types do not describe', async () => {
    refused(await bridge.sendRaw('[]'), 'INVALID_REQUEST');
    refused(await bridge.sendRaw('{"action":"Status"}'), 'UNKNOWN_ACTION');
    refused(await bridge.sendRaw('{}'), 'INVALID_FIELD_PREFIX', 'action');
    // JSON.stringify writes a lone surrogate as an escape, which the helper cannot read.
    refused(await bridge.sendRaw(JSON.stringify({ action: 'status', note: 'Интервью 😀'.slice(0, -1) })), 'GENERIC_FAILURE');
  });

  await t.test('a selected calendar gone', async () => {
    sql(database, "UPDATE calendars SET id = 'gone' WHERE id = ?", calendar);
    const gone = await bridge.snapshot({ start: at(8), end: at(9) });
    refused(gone, 'SELECTED_CALENDAR_UNAVAILABLE');
    sql(database, "UPDATE calendars SET id = ? WHERE id = 'gone'", calendar);
  });
});

test('every sentence of the catalogue is told by its constant and retry word', () => {
  assert.equal(sentences.BUSY, 'Календарь занят другой командой');
  assert.deepEqual(Object.keys(sentences), catalogue.map((e) => e.constant));
  for (const entry of catalogue) {
    for (const key of entry.keys ?? [null]) {
      const sentence = key === null ? entry.sentence : entry.sentence + key;
      assert.deepEqual(lookUpSentence(sentence), { constant: entry.constant, retry: entry.retry, field: key }, sentence);
    }
  }
  assert.equal(lookUpSentence('Неверное поле notes'), null, 'a key the helper never composes');
  assert.equal(lookUpSentence('Календарь занят'), null);
});

// Another program holds the lock: a calendar-bridge started directly, whose
// "authorize" waits while the stand-in's answer is delayed.
async function lockHeldFor(ms: number, directory: string, store: string): Promise<{ done: Promise<void> }> {
  sql(store, "INSERT OR REPLACE INTO settings(key, value) VALUES ('authorization', '0')");
  sql(store, "INSERT OR REPLACE INTO settings(key, value) VALUES ('access_delay_ms', ?)", String(ms));
  const holder = spawn(program('calendar-bridge'), [directory], { env: cleanEnv({ ORBELIX_CALENDAR_DB: store }), stdio: ['pipe', 'ignore', 'ignore'] });
  holder.stdin.end('{"action":"authorize"}');
  const done = new Promise<void>((resolve) => holder.on('close', () => resolve()));
  // Until the holder has the lock, a status is not busy.
  const probe = new CalendarBridge({ program: program('calendar-bridge'), bindingDirectory: directory, env: cleanEnv({ ORBELIX_CALENDAR_DB: store }), busyRetries: 0 });
  for (let i = 0; i < 100; i += 1) {
    const result = await probe.status();
    if (!result.ok && result.kind === 'refused' && result.constant === 'BUSY') return { done };
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('the lock was never held');
}

test('busy: retried while another program holds the lock; a request it never reads (EPIPE) still gets its reply', async () => {
  const store = path.join(work, 'busy.db');
  const directory = path.join(work, 'busy');
  const storeEnv = cleanEnv({ ORBELIX_CALENDAR_DB: store });
  assert.ok((await new CalendarBridge({ program: program('calendar-bridge'), bindingDirectory: directory, env: storeEnv }).status()).ok);

  const held = await lockHeldFor(1500, directory, store);
  const impatient = new CalendarBridge({ program: program('calendar-bridge'), bindingDirectory: directory, env: storeEnv, busyRetries: 0 });
  // 4 MiB cannot fit in the pipe: the helper exits without reading, the write fails with EPIPE.
  const unread = await impatient.sendRaw(`{"action":"status","pad":"${' '.repeat(4 << 20)}"}`);
  refused(unread, 'BUSY');
  assert.equal(!unread.ok && unread.retry, 'yes');
  const patient = new CalendarBridge({ program: program('calendar-bridge'), bindingDirectory: directory, env: storeEnv, busyRetries: 100, busyDelayMs: 50 });
  const waited = await patient.status();
  assert.ok(waited.ok && waited.data.authorized, show(waited));
  await held.done;

  // The queue of one directory: requests of this process never meet each other's lock.
  const results = await Promise.all(Array.from({ length: 8 }, () => impatient.status()));
  assert.ok(results.every((r) => r.ok), show(results));
});

test('no reply: a helper that hangs is killed at its time limit, one that cannot start or writes garbage is told apart', async (t) => {
  const fakes = fs.mkdtempSync(path.join(work, 'fakes-'));
  const cases: [string, string, Partial<Record<string, unknown>>][] = [
    ['hangs', fakeProgram(fakes, 'hangs', 'exec sleep 30'), { reason: 'timeout', retry: 'yes' }],
    ['writes no JSON', fakeProgram(fakes, 'garbage', 'cat >/dev/null; printf "Segmentation"; exit 1'), { reason: 'no-reply', retry: 'yes' }],
    ['a sentence not in the catalogue', fakeProgram(fakes, 'newer', 'cat >/dev/null; printf \'{"ok":false,"error":"Новая ошибка"}\'; exit 1'), { reason: 'unreadable', retry: 'no' }],
    ['missing', path.join(fakes, 'missing'), { reason: 'spawn', retry: 'no' }],
    ['spawn throws (ENOTDIR)', path.join(program('calendar-bridge'), 'x'), { reason: 'spawn', retry: 'no' }],
  ];
  for (const [label, file, expected] of cases) {
    await t.test(label, async () => {
      const fake = new CalendarBridge({ program: file, bindingDirectory: path.join(work, 'fake-binding'), env, timeouts: { status: 300 } });
      const began = Date.now();
      const result = await fake.status();
      assert.ok(!result.ok && result.kind === 'failed', show(result));
      assert.deepEqual({ reason: result.reason, retry: result.retry }, expected);
      assert.ok(Date.now() - began < 5000);
    });
  }
});

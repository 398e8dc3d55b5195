// input-agent: typed commands, the agent's refusals matched by markers, the
// rate window, held input released when the agent ends.
import assert from 'node:assert/strict';
import * as path from 'node:path';
import { test } from 'node:test';
import {
  keyCodes,
  rejectCodes,
  startInput,
  type InputOptions,
  type InputSession,
  type KeyName,
  type RejectCode,
} from '@orbelix/helpers';
import { cleanEnv, eventLog, fakeProgram, program, show, since, temporaryFolder } from './support';

const work = temporaryFolder();
let logs = 0;

function standIn(extra: NodeJS.ProcessEnv = {}) {
  const log = path.join(work, `events-${(logs += 1)}.log`);
  return { env: cleanEnv({ ORBELIX_INPUT_DISPLAY: '0,0,1440,900', ORBELIX_INPUT_EVENTS: log, ...extra }), events: eventLog(log) };
}

async function started(options: Partial<InputOptions> & { env: NodeJS.ProcessEnv }): Promise<InputSession> {
  const start = await startInput({ program: program('input-agent'), ...options });
  assert.ok(start.ok, show(start));
  return start.session;
}

test('a typed round trip: each verb carried out, its events posted, STOP releases what is held', async () => {
  const { env, events } = standIn();
  const session = await started({ env });
  const results = [
    await session.move(32768, 16384),
    await session.button('left', 'down'),
    await session.move(40000, 16384),
    await session.button('left', 'up'),
    await session.wheel(0, 120),
    await session.key('ShiftLeft', 'down'),
  ];
  assert.deepEqual(results, Array(6).fill({ ok: true }));
  assert.deepEqual(session.held, [{ kind: 'key', name: 'ShiftLeft' }]);
  // A marker's answer means the events are posted.
  assert.deepEqual(events(), [
    'mouse 5 720.0109864957657 225.00343327992675 0', 'mouse 1 720.0109864957657 225.00343327992675 0',
    'mouse 6 878.9196612497138 225.00343327992675 0', 'mouse 2 878.9196612497138 225.00343327992675 0',
    'scroll -120 0', 'key 56 down',
  ]);
  const end = await session.stop();
  assert.deepEqual(end, { reason: 'stopped', code: null, killed: false, exit: { status: 0, signal: null }, release: null });
  assert.deepEqual(events(), ['key 56 up']);
  assert.deepEqual(await session.move(0, 0), { ok: false, ended: { reason: 'stopped', code: null } });
});

test('every key name of the table posts its virtual key code', async () => {
  const { env, events } = standIn();
  const session = await started({ env });
  const names = Object.keys(keyCodes) as KeyName[];
  // Unmarked: their results come with the next marker, sync()'s.
  const pending = names.flatMap((name) => [session.key(name, 'down', { marker: false }), session.key(name, 'up', { marker: false })]);
  assert.deepEqual(await session.sync(), { ok: true });
  const results = await Promise.all(pending);
  assert.ok(results.every((r) => r.ok), show(results.find((r) => !r.ok)));
  assert.deepEqual(events(), names.flatMap((name) => [`key ${keyCodes[name]} down`, `key ${keyCodes[name]} up`]));
  assert.equal((await session.close()).reason, 'closed');
});

test('refusals: checked by the client before sending, every code of the agent matched to its line', async () => {
  const { env, events } = standIn();
  const session = await started({ env });
  const client: [Promise<unknown>, RejectCode][] = [
    [session.move(65536, 0), 'invalid_coordinate'],
    [session.move(1.5, 0), 'invalid_coordinate'],
    [session.wheel(0, -1201), 'invalid_wheel_delta'],
    [session.button('Left' as 'left', 'down'), 'invalid_button'],
    [session.button('left', 'pressed' as 'down'), 'invalid_button_state'],
    [session.key('F13' as KeyName, 'down'), 'invalid_key_code'],
    [session.unchecked('MOVE', '1\t2', '3'), 'invalid_command'],
    [session.unchecked('KEY', 'k'.repeat(500), 'down'), 'invalid_command'],
  ];
  for (const [result, code] of client) assert.deepEqual(await result, { ok: false, refused: code, by: 'client' });
  const agent: [string[], RejectCode][] = [
    [['stop'], 'invalid_command'],
    [['STOP', ''], 'invalid_command'],
    [['MOVE', '-0', '0'], 'invalid_coordinate'],
    [['WHEEL', '--1', '0'], 'invalid_wheel_delta'],
    [['BUTTON', 'Left', 'down'], 'invalid_button'],
    [['KEY', 'KeyA', 'pressed'], 'invalid_button_state'],
    [['KEY', 'Key_A', 'down'], 'invalid_key_code'],
  ];
  // Pipelined: each answer still finds its own line.
  const answers = await Promise.all(agent.map(([[verb, ...args]]) => session.unchecked(verb ?? '', ...args)));
  assert.deepEqual(answers, agent.map(([, code]) => ({ ok: false, refused: code, by: 'agent' })));
  const codes = new Set([...client, ...agent].map(([, code]) => code));
  assert.deepEqual(rejectCodes.filter((code) => !codes.has(code)), ['capability_mismatch'], 'the marker\'s own code is the only one not met');
  assert.deepEqual(await session.unchecked('MOVE', '00065535', '+0'), { ok: true });
  assert.deepEqual(events(), ['mouse 5 1439 0 0'], 'refused lines posted nothing');
  await session.stop();
});

test('the agent ends with an ERROR: what it held is released through a new agent, later commands answer ended', async () => {
  const { env, events } = standIn();
  const session = await started({ env });
  assert.deepEqual(await session.key('ShiftLeft', 'down'), { ok: true });
  assert.deepEqual(await session.button('right', 'down'), { ok: true });
  // Pipelined behind the fatal line, into an agent that is exiting (EPIPE, or a destroyed stream).
  const fatal = session.unchecked('KEY', 'F13', 'down');
  const behind = Array.from({ length: 200 }, (_, i) => session.move(i, i, { marker: false }));
  const ended = { ok: false, ended: { reason: 'error', code: 'unsupported_key' } };
  assert.deepEqual(await fatal, ended);
  assert.deepEqual(await Promise.all(behind), Array(200).fill(ended));
  const end = await session.ended;
  assert.equal(end.reason, 'error');
  assert.deepEqual(end.release, { ok: true, released: [{ kind: 'key', name: 'ShiftLeft' }, { kind: 'button', name: 'right' }], failure: null });
  assert.deepEqual(events().slice(-2), ['key 56 up', 'mouse 4 720 450 1']);
  assert.deepEqual(await session.key('KeyA', 'down'), ended);
  const again = await session.stop({ timeoutMs: 200 });
  assert.equal(again.reason, 'error', 'stop after the end: the same end, no exception');
});

test('start-up failures are typed', async (t) => {
  const cases: [string, NodeJS.ProcessEnv, string | undefined, string][] = [
    ['not trusted for Accessibility', { ORBELIX_INPUT_TRUSTED: '0' }, undefined, 'accessibility_required'],
    ['no display', { ORBELIX_INPUT_DISPLAY: '0,0,0,0' }, undefined, 'display_unavailable'],
    ['a capability out of the alphabet', {}, `${'k'.repeat(42)}=`, 'invalid_capability'],
    ['a line over 512 bytes', {}, 'k'.repeat(600), 'line_too_large'],
  ];
  for (const [label, extra, capability, code] of cases) {
    await t.test(label, async () => {
      const start = await startInput({ program: program('input-agent'), env: cleanEnv(extra), ...(capability ? { capability } : {}) });
      assert.ok(!start.ok && start.failure.reason === 'error', show(start));
      assert.equal(start.failure.code, code);
      assert.deepEqual(start.failure.exit, { status: 1, signal: null });
    });
  }
  const thrown = await startInput({ program: path.join(program('input-agent'), 'x') });
  assert.ok(!thrown.ok && thrown.failure.reason === 'spawn' && thrown.failure.code === 'ENOTDIR');
});

test('the rate window: 700 marked commands (1400 lines) pass, paced, without input_rate_limited', async () => {
  const { env, events } = standIn();
  const session = await started({ env });
  const began = process.hrtime.bigint();
  const results = await Promise.all(Array.from({ length: 700 }, (_, i) => session.move(i, 0)));
  const elapsed = since(began);
  assert.ok(results.every((r) => r.ok), show(results.find((r) => !r.ok)));
  // Three batches of at most 600 lines: two waits of a second after a marker's answer.
  assert.ok(elapsed >= 2000, `${elapsed} ms`);
  assert.equal(events().length, 700);
  assert.equal((await session.stop()).reason, 'stopped');
});

test('a hung agent: STOP, then its input closed, then killed; its downs released through a new agent', async () => {
  const log = path.join(work, 'hung-events.log');
  // Answers READY and each marker, posts nothing, and never ends by itself:
  // a stand-in for an agent that stopped handling lines.
  const hung = fakeProgram(work, 'hung-input-agent', `trap '' TERM
read -r hello
printf 'READY\\tmacos\\n'
while read -r line; do
  case "$line" in SYNC) printf 'REJECTED\\tcapability_mismatch\\n' ;; STOP*) exec sleep 30 ;; esac
done
exec sleep 30`);
  const start = await startInput({ program: hung, env: cleanEnv({ ORBELIX_INPUT_EVENTS: log }) });
  assert.ok(start.ok, show(start));
  assert.deepEqual(await start.session.key('AltLeft', 'down'), { ok: true });
  const began = Date.now();
  const end = await start.session.stop({ timeoutMs: 300 });
  assert.equal(end.reason, 'exited');
  assert.equal(end.killed, true);
  assert.deepEqual(end.exit, { status: null, signal: 'SIGKILL' });
  // The new agent is the same hung program: its release is tried and reported, within the time limits.
  assert.equal(end.release?.ok, false);
  assert.ok(Date.now() - began < 15000);
});

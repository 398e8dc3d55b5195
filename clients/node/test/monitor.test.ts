// monitor-agent: records read exactly, the handshake's failures, stop.
import assert from 'node:assert/strict';
import * as path from 'node:path';
import { test } from 'node:test';
import {
  parseMonitorRecord,
  startMonitor,
  UNKNOWN_RECORD,
  type MonitorRecord,
  type MonitorSession,
} from '@orbelix/helpers';
import { cleanEnv, fakeProgram, program, show, temporaryFolder } from './support';

const env = cleanEnv({ ORBELIX_MONITOR_POLL_MS: '250' });

async function started(): Promise<MonitorSession> {
  const start = await startMonitor({ program: program('monitor-agent'), env });
  assert.ok(start.ok, show(start));
  return start.session;
}

test('records beyond 2^53 are read exactly, ts and size as bigint', () => {
  const max = '18446744073709551615';
  const copy = parseMonitorRecord(
    `{"type":"usb.file_copy","ts":${max},"drive":"E:","path":"a\\",\\"size\\":1","size":9007199254740993}`);
  assert.deepEqual(copy, { type: 'usb.file_copy', ts: 18446744073709551615n, drive: 'E:', path: 'a","size":1', size: 9007199254740993n });
  assert.equal(JSON.parse(`{"size":9007199254740993}`).size, 9007199254740992, 'JSON.parse alone rounds it');
  const start = parseMonitorRecord('{"type":"process.start","ts":0,"pid":4294967295,"ppid":100,"name":"\\u0001é/"}');
  assert.deepEqual(start, { type: 'process.start', ts: 0n, pid: 4294967295, ppid: 100, name: '\u0001é/' });
});

test('a record of a type this client does not know is passed through', () => {
  const cases: [string, MonitorRecord][] = [
    ['{"type":"disk.eject","ts":18446744073709551615,"drive":"E:","n":1.5}',
      { type: UNKNOWN_RECORD, recordType: 'disk.eject', members: { type: 'disk.eject', ts: 18446744073709551615n, drive: 'E:', n: 1.5 },
        line: '{"type":"disk.eject","ts":18446744073709551615,"drive":"E:","n":1.5}' }],
    ['not json', { type: UNKNOWN_RECORD, recordType: null, members: null, line: 'not json' }],
    ['[1,2]', { type: UNKNOWN_RECORD, recordType: null, members: null, line: '[1,2]' }],
    ['{"ts":1}', { type: UNKNOWN_RECORD, recordType: null, members: { ts: 1 }, line: '{"ts":1}' }],
  ];
  for (const [line, expected] of cases) assert.deepEqual(parseMonitorRecord(line), expected, line);
});

test('a session: READY, typed records in the cycle\'s order, stop within the limit', async () => {
  const before = BigInt(Date.now());
  const session = await started();
  assert.equal(session.ready.status, 'READY');
  assert.ok(session.ready.ts >= before - 1n);
  const seen: MonitorRecord[] = [];
  for await (const record of session) {
    seen.push(record);
    if (seen.length === 4) break;
  }
  assert.deepEqual(seen.map((r) => r.type), ['process.start', 'net.connection', 'usb.mount', 'usb.file_copy']);
  const copy = seen[3];
  assert.ok(copy?.type === 'usb.file_copy' && copy.size === 24576n && typeof copy.ts === 'bigint');
  const end = await session.stop();
  assert.deepEqual(end, { stopped: true, killed: false, exit: { status: 0, signal: null } });
  const rest = [];
  for await (const record of session) rest.push(record);
  assert.ok(rest.at(-1)?.type === 'agent.status' && (rest.at(-1) as { status: string }).status === 'STOPPED');
});

test('every handshake failure the client can meet is typed', async (t) => {
  const cases: [string, string, string][] = [
    ['a capability too short', 'short', 'invalid_capability'],
    ['a capability with a TAB', `${'k'.repeat(43)}\tx`, 'invalid_capability'],
    ['a line over 256 bytes', 'k'.repeat(300), 'line_too_large'],
  ];
  for (const [label, capability, code] of cases) {
    await t.test(label, async () => {
      const start = await startMonitor({ program: program('monitor-agent'), env, capability });
      assert.ok(!start.ok && start.failure.reason === 'handshake', show(start));
      assert.equal(start.failure.code, code);
      assert.deepEqual(start.failure.exit, { status: 1, signal: null });
    });
  }
  const work = temporaryFolder();
  const missing = await startMonitor({ program: path.join(work, 'monitor-agent'), env });
  assert.ok(!missing.ok && missing.failure.reason === 'spawn' && missing.failure.code === 'ENOENT');
  const thrown = await startMonitor({ program: path.join(program('monitor-agent'), 'x'), env });
  assert.ok(!thrown.ok && thrown.failure.reason === 'spawn' && thrown.failure.code === 'ENOTDIR', show(thrown));
  const silent = fakeProgram(work, 'silent', 'exec sleep 30');
  const hung = await startMonitor({ program: silent, env, readyTimeoutMs: 200 });
  assert.ok(!hung.ok && hung.failure.reason === 'timeout' && hung.failure.exit.signal === 'SIGKILL', show(hung));
  const quits = fakeProgram(work, 'quits', 'exit 3');
  const ended = await startMonitor({ program: quits, env });
  assert.ok(!ended.ok && ended.failure.reason === 'ended' && ended.failure.exit.status === 3, show(ended));
});

test('diagnostics: the agent\'s lines on standard error reach onDiagnostic', async () => {
  const lines: string[] = [];
  const start = await startMonitor({
    program: program('monitor-agent'), env: { ...env, ORBELIX_DIAGNOSTICS: '1' }, capability: 'short', onDiagnostic: (line) => lines.push(line),
  });
  assert.ok(!start.ok && start.failure.reason === 'handshake');
  assert.deepEqual(lines, ['monitor-agent: handshake: ERROR invalid_capability']);
});

test('stop after the agent has died: a destroyed stream, answered with a value', async () => {
  const session = await started();
  const exit = session.exit;
  process.kill(session.pid ?? 0, 'SIGKILL');
  await exit;
  const end = await session.stop({ timeoutMs: 200 });
  assert.deepEqual(end, { stopped: false, killed: false, exit: { status: null, signal: 'SIGKILL' } });
});

test('a hung agent is killed at the stop\'s time limit', async () => {
  const work = temporaryFolder();
  // READY, then nothing: it neither reads its input nor ends.
  const hung = fakeProgram(work, 'hung', `read line
printf '{"type":"agent.status","ts":1,"status":"READY","detail":"macos"}\\n'
exec sleep 30 </dev/null`);
  const start = await startMonitor({ program: hung, env });
  assert.ok(start.ok, show(start));
  const began = Date.now();
  const end = await start.session.stop({ timeoutMs: 300 });
  assert.deepEqual(end, { stopped: false, killed: true, exit: { status: null, signal: 'SIGKILL' } });
  assert.ok(Date.now() - began < 3000);
});

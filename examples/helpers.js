#!/usr/bin/env node
// The helpers as an Electron application's main process (or any Node.js
// program) would start them: the check at start, one calendar request, and
// reading monitor records without losing 64-bit numbers.
//
//   node helpers.js --check <bin dir> <version>   run the checks against the
//                                                 programs in <bin dir> (the
//                                                 stand-in build) and fakes;
//                                                 exit 0 only if all pass
//   node helpers.js [--help]                      this text
//
// Written from docs/client-notes.md and docs/shipping.md; Node.js's own
// modules only. checkHelper, calendarRequest and parseMonitorRecord are the
// parts to port.
'use strict';

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// ---- the check at start ----

// Runs `<program> --version` and accepts it only when it is a release build
// of exactly the version this application was built with. Resolves to
// { ok: true, revision } or { ok: false, reason }.
function checkHelper(program, expectedVersion) {
  const name = path.basename(program);
  return new Promise((resolve) => {
    // --version reads nothing and touches nothing; five seconds is ample.
    execFile(program, ['--version'], { timeout: 5000, encoding: 'utf8' }, (error, stdout) => {
      if (error) {
        resolve({ ok: false, reason: `${name} --version failed: ${error.code ?? error.signal ?? error.message}` });
        return;
      }
      const lines = stdout.split('\n');
      // At least three lines, each ended by LF (the split leaves one empty
      // string after): a later minor version may add lines after the third.
      if (lines.length < 4 || lines[lines.length - 1] !== '') {
        resolve({ ok: false, reason: `${name}: not the three lines of --version` });
        return;
      }
      const [first, revision, build] = lines;
      if (first !== `${name} ${expectedVersion}`) {
        resolve({ ok: false, reason: `${name}: "${first}", expected "${name} ${expectedVersion}"` });
      } else if (!/^revision: ([0-9a-f]{40}(-modified)?|unknown)$/.test(revision)) {
        resolve({ ok: false, reason: `${name}: no revision line` });
      } else if (build !== 'build: release') {
        resolve({ ok: false, reason: `${name}: "${build}", only "build: release" ships` });
      } else {
        resolve({ ok: true, revision: revision.slice('revision: '.length) });
      }
    });
  });
}

// ---- one calendar-bridge request ----

// One process, one request: write it, close standard input, read standard
// output to its end, wait for the exit. Resolves to { status, signal, raw,
// reply, unread }: raw the reply's bytes, reply the parsed envelope (null
// when there was none), unread true when the helper exited without reading
// the request (EPIPE). Serialise the requests of one binding directory
// yourself: the helper never waits for its lock.
function calendarRequest(program, args, request, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'ignore'], env });
    const chunks = [];
    let unread = false;
    // The helper may exit before reading (busy, no argument): the write then
    // fails with EPIPE, which arrives as an 'error' event on stdin. Without
    // this handler it would end the whole Node.js process. The reply is
    // read all the same.
    child.stdin.on('error', (error) => {
      if (error.code === 'EPIPE') unread = true;
      else reject(error);
    });
    // Buffers, decoded once at the end: decoding chunk by chunk could cut a
    // Cyrillic letter's two bytes apart.
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('error', reject);  // not started at all (ENOENT, EACCES, a foreign CPU type)
    child.on('close', (status, signal) => {
      const raw = Buffer.concat(chunks);
      let reply = null;
      try {
        reply = raw.length ? JSON.parse(raw.toString('utf8')) : null;
      } catch {
        reply = null;
      }
      resolve({ status, signal, raw, reply, unread });
    });
    child.stdin.end(typeof request === 'string' ? request : JSON.stringify(request));
  });
}

// ---- monitor-agent records ----

// The members that may exceed Number.MAX_SAFE_INTEGER (2^53 - 1).
const WIDE_MEMBERS = new Set(['ts', 'size']);

// Parses one record line, giving "ts" and "size" as BigInt. The agent writes
// members as {"name":value,...} with every '"' inside a string escaped, so a
// '{' or ',' directly before '"' only ever starts a member name; the wide
// numbers are quoted there before JSON.parse sees them.
function parseMonitorRecord(line) {
  const quoted = line.replace(/([{,])"(ts|size)":(\d+)/g, '$1"$2":"$3"');
  return JSON.parse(quoted, (key, value) =>
    WIDE_MEMBERS.has(key) && typeof value === 'string' && /^\d+$/.test(value) ? BigInt(value) : value);
}

// ---- the check against the stand-ins ----

async function runCheck(binDir, version) {
  let failures = 0;
  const that = (label, condition, detail = '') => {
    console.log((condition ? 'ok    ' : 'FAIL  ') + label + (condition ? '' : `  ${detail}`));
    if (!condition) failures += 1;
  };
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'helpers-js-'));
  try {
    // Fakes of calendar-bridge --version, one per case.
    const fake = (label, text) => {
      const dir = path.join(work, label);
      fs.mkdirSync(dir);
      const program = path.join(dir, 'calendar-bridge');
      fs.writeFileSync(program, `#!/bin/sh\nprintf '%s' '${text}'\n`, { mode: 0o755 });
      return program;
    };
    const revision = 'revision: 0123456789abcdef0123456789abcdef01234567';
    const cases = [
      ['release', `calendar-bridge ${version}\n${revision}\nbuild: release\n`, true],
      ['release, work tree changed', `calendar-bridge ${version}\n${revision}-modified\nbuild: release\n`, true],
      ['release, revision unknown', `calendar-bridge ${version}\nrevision: unknown\nbuild: release\n`, true],
      ['release, a line after the third', `calendar-bridge ${version}\n${revision}\nbuild: release\nnew: line\n`, true],
      ['stand-ins', `calendar-bridge ${version}\n${revision}\nbuild: stand-ins\n`, false],
      ['sanitizers', `calendar-bridge ${version}\n${revision}\nbuild: sanitizers\n`, false],
      ['another version', `calendar-bridge 0.9.0\n${revision}\nbuild: release\n`, false],
      ['another program', `input-agent ${version}\n${revision}\nbuild: release\n`, false],
      ['one line', `calendar-bridge ${version}\n`, false],
      ['no last LF', `calendar-bridge ${version}\n${revision}\nbuild: release`, false],
      ['upper-case revision', `calendar-bridge ${version}\n${revision.toUpperCase().replace('REVISION', 'revision')}\nbuild: release\n`, false],
    ];
    for (const [label, text, accepted] of cases) {
      const result = await checkHelper(fake(label.replace(/\W+/g, '-'), text), version);
      that(`--version, ${label}: ${accepted ? 'accepted' : 'refused'}`, result.ok === accepted, JSON.stringify(result));
    }
    const missing = await checkHelper(path.join(work, 'no-such-helper'), version);
    that('a missing helper is refused', !missing.ok && /ENOENT/.test(missing.reason), JSON.stringify(missing));

    // The real programs here are the stand-in build: never shippable.
    for (const name of ['monitor-agent', 'input-agent', 'calendar-bridge']) {
      const result = await checkHelper(path.join(binDir, name), version);
      that(`${name}, the stand-in build, is refused`, !result.ok, JSON.stringify(result));
    }

    // EPIPE: with no argument the helper answers without reading its input;
    // 4 MiB cannot fit in the pipe, so the write fails, and is handled.
    const bridge = path.join(binDir, 'calendar-bridge');
    const env = { ...process.env, ORBELIX_CALENDAR_DB: path.join(work, 'calendar.db') };
    delete env.ORBELIX_DIAGNOSTICS;
    const unread = await calendarRequest(bridge, [], ' '.repeat(4 << 20), env);
    that('a request the helper never reads: EPIPE handled, its reply all the same',
      unread.unread && unread.status === 1 && unread.reply?.error === 'Не указан каталог привязки',
      JSON.stringify({ ...unread, raw: unread.raw.toString() }));

    const status = await calendarRequest(bridge, [path.join(work, 'binding')], { action: 'status' }, env);
    that('a whole request: its reply, Cyrillic-free here, no trailing newline',
      status.status === 0 && status.raw.toString() === '{"data":{"authorized":false,"configured":false},"ok":true}',
      status.raw.toString());
    const unknown = await calendarRequest(bridge, [path.join(work, 'binding')], { action: 'list' }, env);
    that('a Cyrillic sentence read whole',
      unknown.reply?.error === 'Разрешите Orbelix доступ к календарю в настройках macOS', unknown.raw.toString());

    // JSON.stringify writes a lone surrogate as an escape; the helper cannot
    // read it and says so with the generic failure, every time.
    const cut = 'Интервью 😀'.slice(0, -1);
    const surrogate = await calendarRequest(bridge, [path.join(work, 'binding')], { action: 'status', note: cut }, env);
    that('a string cut inside a surrogate pair: the generic failure',
      JSON.stringify(cut).includes('\\ud83d') &&
      surrogate.reply?.error === 'Операция календаря не завершена. Проверьте доступ и подключение iCloud',
      surrogate.raw.toString());

    // 64-bit numbers in monitor records.
    const wide = parseMonitorRecord(
      '{"type":"usb.file_copy","ts":18446744073709551615,"drive":"E:","path":"a\\",\\"size\\":1","size":9007199254740993}');
    that('ts and size exactly, a string that looks like a member left alone',
      wide.ts === 18446744073709551615n && wide.size === 9007199254740993n && wide.path === 'a","size":1',
      String(wide.size));
    that('JSON.parse alone would lose them', JSON.parse('{"size":9007199254740993}').size === 9007199254740992);

    // A real record from the agent.
    const monitor = spawn(path.join(binDir, 'monitor-agent'), [], {
      stdio: ['pipe', 'pipe', 'ignore'], env: { ...env, ORBELIX_MONITOR_POLL_MS: '250' } });
    monitor.stdin.on('error', () => {});
    const lines = [];
    let buffered = '';
    monitor.stdout.setEncoding('utf8');  // a decoder that keeps a cut character for the next chunk
    monitor.stdout.on('data', (text) => {
      buffered += text;
      for (let i; (i = buffered.indexOf('\n')) >= 0; buffered = buffered.slice(i + 1)) lines.push(buffered.slice(0, i));
      if (lines.length >= 5 && !monitor.stdin.writableEnded) monitor.stdin.end('STOP\n');
    });
    monitor.stdin.write(`HELLO\t${'k'.repeat(43)}\n`);
    const exit = await new Promise((resolve) => monitor.on('close', resolve));
    const records = lines.map(parseMonitorRecord);
    const copy = records.find((r) => r.type === 'usb.file_copy');
    that('monitor records: ts and size as BigInt, STOPPED last',
      exit === 0 && typeof records[0].ts === 'bigint' && copy?.size === 24576n && records.at(-1).status === 'STOPPED',
      JSON.stringify(lines));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures ? `helpers.js: ${failures} failed` : 'helpers.js: all passed');
  return failures ? 1 : 0;
}

if (require.main === module) {
  const argv = process.argv.slice(2);
  if (argv.length === 3 && argv[0] === '--check') {
    runCheck(argv[1], argv[2]).then((code) => { process.exitCode = code; });
  } else {
    const help = argv.length === 0 || (argv.length === 1 && ['--help', '-h'].includes(argv[0]));
    console.log(fs.readFileSync(__filename, 'utf8').split('\n').slice(1, 13).map((l) => l.replace(/^\/\/ ?/, '')).join('\n'));
    process.exitCode = help ? 0 : 2;
  }
}

module.exports = { checkHelper, calendarRequest, parseMonitorRecord };

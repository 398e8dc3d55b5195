// The check at start, against fakes of --version, the real programs, and
// programs that cannot be started at all.
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';
import { checkHelper, checkHelpers, HELPERS_VERSION, type CheckResult } from '@orbelix/helpers';
import { binDir, fakeProgram, foreignExecutable, show, temporaryFolder } from './support';

const work = temporaryFolder();
const sha1 = '0123456789abcdef0123456789abcdef01234567';
const sha256 = '0123456789abcdef'.repeat(4);

function fake(label: string, output: string, status = 0): string {
  const dir = path.join(work, label.replace(/\W+/g, '-'));
  fs.mkdirSync(dir);
  return fakeProgram(dir, 'calendar-bridge', `printf '%s' '${output}'\nexit ${status}`);
}

test('--version: the version, a revision of 40 or 64 hex digits and the build line decide', async (t) => {
  const v = HELPERS_VERSION;
  const cases: [string, string, CheckResult['ok'] | string, number?][] = [
    ['release', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: release\n`, true],
    ['a SHA-256 revision', `calendar-bridge ${v}\nrevision: ${sha256}\nbuild: release\n`, true],
    ['a modified work tree', `calendar-bridge ${v}\nrevision: ${sha256}-modified\nbuild: release\n`, true],
    ['revision unknown', `calendar-bridge ${v}\nrevision: unknown\nbuild: release\n`, true],
    ['a line after the third', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: release\nnew: line\n`, true],
    ['stand-ins', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: stand-ins\n`, 'build'],
    ['sanitizers', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: stand-ins sanitizers\n`, 'build'],
    ['another version', `calendar-bridge 0.9.0\nrevision: ${sha1}\nbuild: release\n`, 'version'],
    ['another program', `input-agent ${v}\nrevision: ${sha1}\nbuild: release\n`, 'version'],
    ['41 hex digits', `calendar-bridge ${v}\nrevision: ${sha1}0\nbuild: release\n`, 'revision'],
    ['upper-case hex', `calendar-bridge ${v}\nrevision: ${sha1.toUpperCase()}\nbuild: release\n`, 'revision'],
    ['one line', `calendar-bridge ${v}\n`, 'lines'],
    ['no last LF', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: release`, 'lines'],
    ['exit status 1', `calendar-bridge ${v}\nrevision: ${sha1}\nbuild: release\n`, 'exit', 1],
  ];
  for (const [label, output, expected, status] of cases) {
    await t.test(label, async () => {
      const result = await checkHelper('calendar-bridge', fake(label, output, status));
      assert.equal(result.ok ? true : result.failure, expected, show(result));
    });
  }
  const result = await checkHelper('calendar-bridge', fake('fields', `calendar-bridge ${v}\nrevision: ${sha256}-modified\nbuild: release\n`));
  assert.deepEqual(result, { ok: true, name: 'calendar-bridge', version: v, revision: sha256, modified: true, build: 'release' });
});

test('the stand-in build: refused by the release policy, accepted for development', async () => {
  const release = await checkHelpers(binDir);
  assert.equal(release.ok, false);
  for (const result of Object.values(release.helpers)) {
    assert.equal(result.ok ? 'accepted' : result.failure, 'build');
  }
  const development = await checkHelpers(binDir, { policy: 'development' });
  assert.equal(development.ok, true, show(development));
  for (const result of Object.values(development.helpers)) {
    assert.ok(result.ok && result.build === 'stand-ins' && result.version === HELPERS_VERSION);
  }
});

test('a helper that cannot be started is a failure, never an exception', async (t) => {
  const notExecutable = path.join(work, 'plain-file');
  fs.writeFileSync(notExecutable, 'not a program\n', { mode: 0o644 });
  const loop = path.join(work, 'loop');
  fs.symlinkSync(loop, loop);
  const cases: [string, string, string[]][] = [
    ['missing (ENOENT)', path.join(work, 'no-such-helper'), ['spawn']],
    ['not executable (EACCES)', notExecutable, ['spawn']],
    // spawn throws these at once, as it throws EBADARCH on an Intel Mac.
    ['a path through a file (ENOTDIR, thrown by spawn)', path.join(notExecutable, 'calendar-bridge'), ['spawn']],
    ['a symbolic link loop (ELOOP, thrown by spawn)', loop, ['spawn']],
    ['a NUL in the path (thrown by spawn)', `${work}/a\0b`, ['spawn']],
    // Linux hands it to the shell, which cannot run it either: no --version
    // lines, exit status 127; another system may refuse to start it.
    ['an executable for another CPU', foreignExecutable(work, 'foreign'), ['exit', 'spawn']],
  ];
  for (const [label, program, failures] of cases) {
    await t.test(label, async () => {
      const result = await checkHelper('calendar-bridge', program);
      assert.ok(!result.ok && failures.includes(result.failure), show(result));
    });
  }
  const thrown = await checkHelper('calendar-bridge', path.join(notExecutable, 'calendar-bridge'));
  assert.deepEqual(thrown, { ok: false, name: 'calendar-bridge', failure: 'spawn', detail: 'ENOTDIR' });
});

test('a --version that hangs is killed at the time limit', async () => {
  const hung = fakeProgram(fs.mkdtempSync(path.join(work, 'hung-')), 'monitor-agent', 'exec sleep 30');
  const started = Date.now();
  const result = await checkHelper('monitor-agent', hung, { timeoutMs: 300 });
  assert.equal(result.ok ? 'accepted' : result.failure, 'timeout');
  assert.ok(Date.now() - started < 5000);
});

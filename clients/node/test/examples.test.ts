// The examples of docs/node-client.md: the page shows each file as it is,
// and each runs against the stand-in build as the page says.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';
import { binDir, cleanEnv, temporaryFolder } from './support';

const packageDir = path.resolve(__dirname, '..', '..');
const page = fs.readFileSync(path.resolve(packageDir, '..', '..', 'docs', 'node-client.md'), 'utf8');
const work = temporaryFolder();

function run(example: string, args: string[], env: NodeJS.ProcessEnv): Promise<{ status: number | null; output: string }> {
  const file = path.join(packageDir, 'build-test', 'examples', `${example}.js`);
  return new Promise((resolve) => {
    execFile(process.execPath, [file, ...args], { env, timeout: 30_000 }, (error, stdout, stderr) => {
      resolve({ status: error ? (typeof error.code === 'number' ? error.code : -1) : 0, output: stdout + stderr });
    });
  });
}

test('the page shows every example file as it is', () => {
  const shown = new Map<string, string>();
  for (const [, name, code] of page.matchAll(/\[`clients\/node\/examples\/(\w+\.ts)`\]\([^)]*\):\n\n```ts\n(.*?)```/gs)) {
    shown.set(name ?? '', code ?? '');
  }
  const files = fs.readdirSync(path.join(packageDir, 'examples')).filter((f) => f.endsWith('.ts')).sort();
  assert.deepEqual([...shown.keys()].sort(), files);
  for (const file of files) {
    assert.equal(shown.get(file), fs.readFileSync(path.join(packageDir, 'examples', file), 'utf8'), file);
  }
});

test('the examples run against the stand-in build', async (t) => {
  const env = cleanEnv({ NODE_ENV: 'development', ORBELIX_MONITOR_POLL_MS: '250', ORBELIX_CALENDAR_DB: path.join(work, 'calendar.db') });
  const cases: [string, string[], NodeJS.ProcessEnv, RegExp[]][] = [
    ['check', [binDir], env, [/^monitor-agent \d+\.\d+\.\d+: stand-ins, /m, /^calendar-bridge \d+\.\d+\.\d+: stand-ins, /m]],
    ['check', [binDir], { ...env, NODE_ENV: 'production' }, [/^input-agent: refused, build \("build: stand-ins"\)$/m]],
    ['monitor', [binDir], env, [/^\d+: demo-app started as 4001$/m, /^\d+: 24576 bytes copied to E:$/m, /^stopped: true, exit status 0$/m]],
    ['input', [binDir], env, [/invalid_coordinate/, /^stopped, exit status 0$/m]],
    ['calendar', [binDir, path.join(work, 'binding')], env, [/^authorized: true$/m, /^configured: true$/m, /^0 busy intervals, captured at /m]],
  ];
  for (const [example, args, environment, patterns] of cases) {
    await t.test(`${example} (NODE_ENV=${environment['NODE_ENV']})`, async () => {
      const { status, output } = await run(example, args, environment);
      const expected = example === 'check' && environment['NODE_ENV'] === 'production' ? 1 : 0;
      assert.equal(status, expected, output);
      for (const pattern of patterns) assert.match(output, pattern);
    });
  }
});

test('installed from its tarball in a fresh application, offline: the examples type-check strictly and run', async () => {
  const app = path.join(work, 'application');
  fs.mkdirSync(app);
  // --ignore-scripts: dist/ is built, and the other test files are reading it.
  const tarball = execFileSync('npm', ['pack', '--ignore-scripts', '--pack-destination', work], { cwd: packageDir, encoding: 'utf8' }).trim().split('\n').pop() ?? '';
  fs.writeFileSync(path.join(app, 'package.json'), '{"name":"application","version":"0.0.0","private":true}\n');
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', path.join(work, tarball)], { cwd: app, stdio: 'pipe' });
  assert.deepEqual(fs.readdirSync(path.join(app, 'node_modules')).filter((name) => !name.startsWith('.')), ['@orbelix'], 'no dependency came with it');
  const examples = fs.readdirSync(path.join(packageDir, 'examples')).filter((f) => f.endsWith('.ts'));
  for (const file of examples) fs.copyFileSync(path.join(packageDir, 'examples', file), path.join(app, file));
  execFileSync(path.join(packageDir, 'node_modules', '.bin', 'tsc'), ['--strict', '--noEmitOnError', '--module', 'node16', '--moduleResolution', 'node16',
    '--target', 'ES2022', '--typeRoots', path.join(packageDir, 'node_modules', '@types'), '--types', 'node', ...examples], { cwd: app, stdio: 'pipe' });
  const output = execFileSync(process.execPath, [path.join(app, 'check.js'), binDir], { env: cleanEnv({ NODE_ENV: 'development' }), encoding: 'utf8' });
  assert.match(output, /^input-agent \d+\.\d+\.\d+: stand-ins, /m);
});

// The committed src/generated/ is what the generator makes of the
// repository's documents, and a document changed without regenerating
// shows up.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';
import { HELPERS_VERSION } from '@orbelix/helpers';
import { temporaryFolder } from './support';

const packageDir = path.resolve(__dirname, '..', '..');
const repository = path.resolve(packageDir, '..', '..');
const committed = path.join(packageDir, 'src', 'generated');

function generate(output: string, from = repository): void {
  execFileSync(process.execPath, [path.join(packageDir, 'scripts', 'generate.js'), output, from], { stdio: 'pipe' });
}

/** The generated files that differ from the committed ones (or exist on one side only). */
function differences(generated: string): string[] {
  const names = new Set([...fs.readdirSync(generated), ...fs.readdirSync(committed)]);
  return [...names].filter((name) => {
    const a = path.join(generated, name);
    const b = path.join(committed, name);
    return !fs.existsSync(a) || !fs.existsSync(b) || !fs.readFileSync(a).equals(fs.readFileSync(b));
  }).sort();
}

test('src/generated is what regenerating gives (run npm run generate after changing a schema, the catalogue or the grammar)', () => {
  const output = path.join(temporaryFolder(), 'generated');
  generate(output);
  assert.deepEqual(differences(output), []);
});

test('a document changed without regenerating is found', async (t) => {
  const copy = temporaryFolder();
  fs.cpSync(path.join(repository, 'docs'), path.join(copy, 'docs'), { recursive: true });
  fs.copyFileSync(path.join(repository, 'CMakeLists.txt'), path.join(copy, 'CMakeLists.txt'));
  const plant = (file: string, from: string, to: string) => {
    const target = path.join(copy, file);
    const text = fs.readFileSync(target, 'utf8');
    assert.ok(text.includes(from), `${file} holds ${from}`);
    fs.writeFileSync(target, text.replace(from, to));
    return () => fs.writeFileSync(target, text);
  };
  const cases: [string, string, string, string, string][] = [
    ['a reply member renamed in a schema', 'docs/protocol/schemas/calendar-bridge/reply-create.schema.json',
      '"eventId"', '"eventID"', 'calendar-bridge.ts'],
    ['a record member renamed in a schema', 'docs/protocol/schemas/monitor-agent/record.schema.json',
      '"remotePort"', '"port"', 'monitor-agent.ts'],
    ['a sentence changed in the catalogue only', 'docs/protocol/schemas/calendar-bridge/catalogue.json',
      '"sentence": "Время занято в календаре Mac"', '"sentence": "Время занято"', 'catalogue.ts'],
    ['a retry word changed in the catalogue only', 'docs/protocol/schemas/calendar-bridge/catalogue.json',
      '"retry": "never"', '"retry": "no"', 'catalogue.ts'],
    ['a reject code renamed in the grammar', 'docs/protocol/input-agent.md',
      '%s"invalid_key_code"', '%s"invalid_key"', 'input-agent.ts'],
    ['a key renamed in the key table', 'docs/protocol/input-agent.md', '`PageUp` 116', '`PageUp` 117', 'input-agent.ts'],
  ];
  for (const [label, file, from, to, changed] of cases) {
    await t.test(label, () => {
      const restore = plant(file, from, to);
      try {
        const output = path.join(temporaryFolder(), 'generated');
        generate(output, copy);
        assert.deepEqual(differences(output), [changed]);
      } finally {
        restore();
      }
    });
  }
});

test('the package carries the helpers\' version', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8')) as { version: string };
  assert.equal(manifest.version, HELPERS_VERSION);
});

// What the tests share: the programs built on the stand-ins, temporary
// folders, fake helpers and the stand-in calendar store's database.
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';

/** The folder of the stand-in build's programs (ORBELIX_BIN_DIR, set by scripts/test-node-client.sh). */
export const binDir = (() => {
  const dir = process.env['ORBELIX_BIN_DIR'];
  if (!dir || !fs.existsSync(path.join(dir, 'calendar-bridge'))) {
    throw new Error(`ORBELIX_BIN_DIR (${dir ?? 'unset'}) does not hold the programs: build them first`);
  }
  return path.resolve(dir);
})();

export const program = (name: 'monitor-agent' | 'input-agent' | 'calendar-bridge') => path.join(binDir, name);

/** A fresh folder, removed when the process exits. */
export function temporaryFolder(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbelix-node-client-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** An executable shell script in folder, named name. */
export function fakeProgram(folder: string, name: string, script: string): string {
  const file = path.join(folder, name);
  fs.writeFileSync(file, `#!/bin/sh\n${script}\n`, { mode: 0o755 });
  return file;
}

/** This environment without the variables that change what the helpers do. */
export function cleanEnv(extra: NodeJS.ProcessEnv = {}): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (!key.startsWith('ORBELIX_')) env[key] = value;
  }
  return { ...env, ...extra };
}

/** Runs one SQL statement on the stand-in store's database (through Python's sqlite3, which the project's tests use). */
export function sql(database: string, statement: string, ...params: (string | number)[]): unknown[][] {
  const script = 'import json, sqlite3, sys\n' +
    'c = sqlite3.connect(sys.argv[1])\n' +
    'rows = c.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()\n' +
    'c.commit()\n' +
    'print(json.dumps(rows))\n';
  return JSON.parse(execFileSync('python3', ['-c', script, database, statement, JSON.stringify(params)], { encoding: 'utf8' }));
}

/** The lines the input stand-in posted since the last call. */
export function eventLog(file: string): () => string[] {
  let read = 0;
  return () => {
    if (!fs.existsSync(file)) return [];
    const text = fs.readFileSync(file, 'utf8');
    const lines = text.slice(read).split('\n').filter(Boolean);
    read = text.length;
    return lines;
  };
}

/** A minimal ELF executable for 64-bit Arm Linux: a program this machine cannot run. */
export function foreignExecutable(folder: string, name: string): string {
  const header = Buffer.alloc(64 + 56 + 8);
  Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0]).copy(header, 0);
  header.writeUInt16LE(2, 16); // an executable
  header.writeUInt16LE(183, 18); // EM_AARCH64
  header.writeUInt32LE(1, 20);
  header.writeBigUInt64LE(0x400078n, 24);
  header.writeBigUInt64LE(64n, 32);
  header.writeUInt16LE(64, 52);
  header.writeUInt16LE(56, 54);
  header.writeUInt16LE(1, 56);
  header.writeUInt32LE(1, 64); // PT_LOAD
  header.writeUInt32LE(5, 68);
  header.writeBigUInt64LE(0x400000n, 80);
  header.writeBigUInt64LE(0x400000n, 88);
  header.writeBigUInt64LE(0x80n, 96);
  header.writeBigUInt64LE(0x80n, 104);
  header.writeBigUInt64LE(0x1000n, 112);
  const file = path.join(folder, name);
  fs.writeFileSync(file, header, { mode: 0o755 });
  return file;
}

/** Milliseconds since start. */
export function since(start: bigint): number {
  return Number(process.hrtime.bigint() - start) / 1e6;
}

/** JSON for an assertion's message, bigints included. */
export function show(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) => (typeof item === 'bigint' ? `${item}n` : item));
}

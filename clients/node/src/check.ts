// The check at start: each helper's --version names the version this
// application was built with and a release build. Every failure is a value.
import { execFile } from 'node:child_process';
import * as path from 'node:path';
import { HELPERS_VERSION } from './generated/version';

export const helperNames = ['monitor-agent', 'input-agent', 'calendar-bridge'] as const;
export type HelperName = (typeof helperNames)[number];

/**
 * Which builds pass: "release" only the build to ship (build: release);
 * "development" also the stand-in build (build: stand-ins), for tests and
 * development against the Linux or Mac stand-ins.
 */
export type BuildPolicy = 'release' | 'development';

export interface CheckOptions {
  /** The version the application was built with; default: the one this package speaks to. */
  readonly version?: string;
  readonly policy?: BuildPolicy;
  /** How long --version may take; default 5000 ms (it reads and touches nothing). */
  readonly timeoutMs?: number;
}

/** Why a helper failed the check. */
export type CheckFailure =
  /** It could not be started: missing, not executable, a foreign CPU type (detail: the code). */
  | 'spawn'
  /** It did not exit 0 (detail: the status or signal), or not within the time limit. */
  | 'exit'
  | 'timeout'
  /** The first line does not name this helper and version, the second is no revision, the third not an accepted build. */
  | 'version'
  | 'revision'
  | 'build'
  /** Fewer than three lines, each ended by LF. */
  | 'lines';

export type CheckResult =
  | {
      readonly ok: true;
      readonly name: HelperName;
      readonly version: string;
      /** The source revision, 40 or 64 hex digits, or null for "unknown". */
      readonly revision: string | null;
      /** The build's work tree differed from that revision. */
      readonly modified: boolean;
      /** The build line's words: "release", or "stand-ins" under the development policy. */
      readonly build: string;
    }
  | { readonly ok: false; readonly name: HelperName; readonly failure: CheckFailure; readonly detail: string };

const REVISION = /^revision: (?:(?<hex>[0-9a-f]{40}|[0-9a-f]{64})(?<modified>-modified)?|unknown)$/;

/** Runs `program --version` and checks its first three lines. Never rejects. */
export function checkHelper(name: HelperName, program: string, options: CheckOptions = {}): Promise<CheckResult> {
  const version = options.version ?? HELPERS_VERSION;
  const accepted = options.policy === 'development' ? ['build: release', 'build: stand-ins'] : ['build: release'];
  const fail = (failure: CheckFailure, detail: string): CheckResult => ({ ok: false, name, failure, detail });
  return new Promise((resolve) => {
    const done = (error: (Error & { code?: unknown; killed?: boolean; signal?: unknown }) | null, stdout: string) => {
      if (error) {
        if (error.code === 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER') resolve(fail('lines', 'more than 64 KiB'));
        else if (typeof error.code === 'string') resolve(fail('spawn', error.code));
        else if (error.killed) resolve(fail('timeout', `no answer within ${options.timeoutMs ?? 5000} ms`));
        else resolve(fail('exit', error.signal ? `killed by ${String(error.signal)}` : `exit status ${String(error.code)}`));
        return;
      }
      const lines = stdout.split('\n');
      // At least three lines, each ended by LF; a later minor version may add lines after them.
      if (lines.length < 4 || lines[lines.length - 1] !== '') {
        resolve(fail('lines', JSON.stringify(stdout.slice(0, 200))));
        return;
      }
      const [first = '', second = '', third = ''] = lines;
      const revision = REVISION.exec(second);
      if (first !== `${name} ${version}`) resolve(fail('version', `"${first}", expected "${name} ${version}"`));
      else if (!revision) resolve(fail('revision', `"${second}"`));
      else if (!accepted.includes(third)) resolve(fail('build', `"${third}"`));
      else {
        resolve({
          ok: true, name, version, revision: revision.groups?.['hex'] ?? null,
          modified: revision.groups?.['modified'] !== undefined, build: third.slice('build: '.length),
        });
      }
    };
    try {
      execFile(program, ['--version'], { timeout: options.timeoutMs ?? 5000, killSignal: 'SIGKILL', encoding: 'utf8', maxBuffer: 65536 }, done);
    } catch (error) {
      // spawn throws at once for most failures (EBADARCH, ENOTDIR, ELOOP, a NUL in the path).
      const code = (error as { code?: unknown }).code;
      resolve(fail('spawn', typeof code === 'string' ? code : error instanceof Error ? error.message : String(error)));
    }
  });
}

/** Checks the three helpers in one folder. ok: all three pass. */
export async function checkHelpers(directory: string, options: CheckOptions = {}): Promise<{
  readonly ok: boolean;
  readonly helpers: { readonly [name in HelperName]: CheckResult };
}> {
  const results = await Promise.all(helperNames.map((name) => checkHelper(name, path.join(directory, name), options)));
  const helpers = Object.fromEntries(results.map((result) => [result.name, result])) as { [name in HelperName]: CheckResult };
  return { ok: results.every((result) => result.ok), helpers };
}

// Starting a helper and talking to it through its pipes, with every failure
// a value: a spawn that throws at once (EBADARCH on an Intel Mac, ENOTDIR,
// ELOOP), one reported by 'error' (ENOENT, EACCES), a write into a helper
// that has exited (EPIPE while the write is in flight; ERR_STREAM_DESTROYED,
// given to the write's callback only, once its exit has been seen).
import { spawn, type ChildProcess } from 'node:child_process';

/** A helper that could not be started. code: the system's or Node.js's (ENOENT, EACCES, 'Unknown system error -86'). */
export interface SpawnFailure {
  readonly code: string;
  readonly message: string;
}

/** How a helper ended: its exit status, or the signal that ended it. */
export interface Exit {
  readonly status: number | null;
  readonly signal: NodeJS.Signals | null;
}

/** The outcome of a write: ok, or the code of the failure (EPIPE, ERR_STREAM_DESTROYED). */
export type WriteOutcome = { readonly ok: true } | { readonly ok: false; readonly code: string };

export interface StartOptions {
  readonly env?: NodeJS.ProcessEnv | undefined;
  /** Standard output as Buffers (true) or as lines (false). */
  readonly bytes: boolean;
  /** Each line of standard error; without it standard error is not read (it goes nowhere). */
  readonly onDiagnostic?: ((line: string) => void) | undefined;
}

function codeOf(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : typeof code === 'number' ? String(code) : 'unknown';
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Lines of a UTF-8 stream, split at LF; the decoder keeps a character cut between chunks for the next. */
function readLines(stream: NodeJS.ReadableStream, onLine: (line: string) => void, onEnd: () => void): void {
  let buffered = '';
  stream.setEncoding('utf8');
  stream.on('data', (text: string) => {
    buffered += text;
    for (let i = buffered.indexOf('\n'); i >= 0; i = buffered.indexOf('\n')) {
      const line = buffered.slice(0, i);
      buffered = buffered.slice(i + 1);
      onLine(line);
    }
  });
  stream.on('end', () => {
    if (buffered !== '') onLine(buffered);
    buffered = '';
    onEnd();
  });
  stream.on('error', () => {});
}

/** A started helper. */
export class Child {
  readonly pid: number | undefined;
  /** Resolves once standard output has ended and the process has exited ('close'). */
  readonly exit: Promise<Exit>;
  private exited = false;
  private readonly chunks: Buffer[] = [];
  private lineHandler: ((line: string | null) => void) | null = null;
  private readonly early: (string | null)[] = [];

  constructor(private readonly process: ChildProcess, options: StartOptions) {
    this.pid = process.pid;
    // Unhandled, an EPIPE 'error' on standard input would end the application.
    process.stdin?.on('error', () => {});
    this.exit = new Promise((resolve) => {
      process.on('close', (status: number | null, signal: NodeJS.Signals | null) => {
        this.exited = true;
        resolve({ status, signal });
      });
    });
    process.on('exit', () => {
      this.exited = true;
    });
    // A later 'error' (a kill that fails) must not end the application either.
    process.on('error', () => {});
    if (process.stdout) {
      if (options.bytes) {
        process.stdout.on('data', (chunk: Buffer) => this.chunks.push(chunk));
        process.stdout.on('error', () => {});
      } else {
        readLines(process.stdout, (line) => this.deliver(line), () => this.deliver(null));
      }
    }
    if (process.stderr && options.onDiagnostic) {
      const onDiagnostic = options.onDiagnostic;
      readLines(process.stderr, (line) => onDiagnostic(line), () => {});
    }
  }

  private deliver(line: string | null): void {
    if (this.lineHandler) this.lineHandler(line);
    else this.early.push(line);
  }

  /** Receives every line of standard output, then null at its end. */
  onLine(handler: (line: string | null) => void): void {
    this.lineHandler = handler;
    for (const line of this.early.splice(0)) handler(line);
  }

  /** Standard output's bytes so far (all of them once exit has resolved). */
  output(): Buffer {
    return Buffer.concat(this.chunks);
  }

  /** Whether the process has exited (or its output closed). */
  get hasExited(): boolean {
    return this.exited;
  }

  /** Writes to standard input; a helper that has exited gives a failure, never an exception. */
  write(data: string | Buffer): Promise<WriteOutcome> {
    const stdin = this.process.stdin;
    if (!stdin || stdin.destroyed || stdin.writableEnded) {
      return Promise.resolve({ ok: false, code: 'ERR_STREAM_DESTROYED' });
    }
    return new Promise((resolve) => {
      try {
        stdin.write(data, (error) => resolve(error ? { ok: false, code: codeOf(error) } : { ok: true }));
      } catch (error) {
        resolve({ ok: false, code: codeOf(error) });
      }
    });
  }

  /** Writes data, if given, and closes standard input; the outcome is the write's. */
  end(data?: string | Buffer): Promise<WriteOutcome> {
    const written = data === undefined ? Promise.resolve<WriteOutcome>({ ok: true }) : this.write(data);
    const stdin = this.process.stdin;
    try {
      if (stdin && !stdin.destroyed && !stdin.writableEnded) stdin.end();
    } catch {
      // Closed already.
    }
    return written;
  }

  /** SIGKILL, unless the process has exited. */
  kill(): void {
    if (!this.exited) {
      try {
        this.process.kill('SIGKILL');
      } catch {
        // Already gone.
      }
    }
  }
}

/**
 * Starts program with pipes on standard input and output. Resolves once the
 * process runs ('spawn'), or with the failure: thrown at once by spawn or
 * reported by its 'error' event, never rejected.
 */
export function startChild(
  program: string,
  args: readonly string[],
  options: StartOptions,
): Promise<{ ok: true; child: Child } | { ok: false; failure: SpawnFailure }> {
  let process: ChildProcess;
  try {
    process = spawn(program, args, {
      stdio: ['pipe', 'pipe', options.onDiagnostic ? 'pipe' : 'ignore'],
      env: options.env ?? globalThis.process.env,
    });
  } catch (error) {
    return Promise.resolve({ ok: false, failure: { code: codeOf(error), message: messageOf(error) } });
  }
  const child = new Child(process, options);
  return new Promise((resolve) => {
    process.once('spawn', () => resolve({ ok: true, child }));
    process.once('error', (error) => resolve({ ok: false, failure: { code: codeOf(error), message: messageOf(error) } }));
  });
}

/** Resolves after ms. */
export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));
}

/** The value of promise, or undefined once ms have passed (Infinity: no limit); the timer goes with the value. */
export function within<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  if (!Number.isFinite(ms)) return promise;
  let timer: NodeJS.Timeout | undefined;
  const limit = new Promise<undefined>((resolve) => (timer = setTimeout(() => resolve(undefined), Math.max(0, ms))));
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** The exit within ms, else after a kill. */
export async function exitWithin(child: Child, ms: number): Promise<Exit> {
  const exit = await within(child.exit, ms);
  if (exit !== undefined) return exit;
  child.kill();
  return child.exit;
}

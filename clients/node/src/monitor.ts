// monitor-agent: start, handshake, the records as an async iterator, stop.
import { makeCapability } from './capability';
import {
  bigintMembers,
  monitorRecordTypes,
  type AgentRunningRecord,
  type HandshakeCode,
  type MonitorAgentRecord,
} from './generated/monitor-agent';
import { bigintOf, convert, NumberText, readJson, type JsonValue } from './json';
import { exitWithin, startChild, within, type Child, type Exit, type SpawnFailure } from './process';

/** The type of every record this client does not know (a later agent's): never a record type of the agent's own. */
export const UNKNOWN_RECORD = '(unknown)';

/** A line that is not a record of a known type, passed through as it came. */
export interface UnknownRecord {
  readonly type: typeof UNKNOWN_RECORD;
  /** Its "type" member, when it had a string one. */
  readonly recordType: string | null;
  /** Its members (integers beyond 2^53 - 1 as bigint), or null when the line is not a JSON object. */
  readonly members: { readonly [member: string]: JsonValue } | null;
  readonly line: string;
}

/** What the iterator gives: a record of the schema (ts and size as bigint), or an unknown one. */
export type MonitorRecord = MonitorAgentRecord | UnknownRecord;

const known = new Set<string>(monitorRecordTypes);

/**
 * Parses one record line. The numbers are read from their text: the members
 * whose range passes 2^53 - 1 (ts, size) as bigint, the others as number.
 */
export function parseMonitorRecord(line: string): MonitorRecord {
  let raw;
  try {
    raw = readJson(line);
  } catch {
    return { type: UNKNOWN_RECORD, recordType: null, members: null, line };
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw) || raw instanceof NumberText) {
    return { type: UNKNOWN_RECORD, recordType: null, members: null, line };
  }
  const type = typeof raw['type'] === 'string' ? (raw['type'] as string) : null;
  if (type === null || !known.has(type)) {
    const members = convert(raw, (text) => {
      const value = Number(text);
      return Number.isSafeInteger(value) || !/^-?\d+$/.test(text) ? value : (bigintOf(text) as bigint);
    }) as { readonly [member: string]: JsonValue };
    return { type: UNKNOWN_RECORD, recordType: type, members, line };
  }
  const wide = new Set(bigintMembers[type as MonitorAgentRecord['type']]);
  return convert(raw, (text, member) => (member !== null && wide.has(member) ? bigintOf(text) ?? Number(text) : Number(text))) as unknown as MonitorAgentRecord;
}

export interface MonitorOptions {
  /** The path of monitor-agent. */
  readonly program: string;
  /** Its environment (ORBELIX_MONITOR_POLL_MS, ORBELIX_DIAGNOSTICS); default: this process's. */
  readonly env?: NodeJS.ProcessEnv;
  /** The session's capability; default: a fresh one. */
  readonly capability?: string;
  /** How long to wait for READY (the agent has no time limit of its own); default 5000 ms. */
  readonly readyTimeoutMs?: number;
  /** Each line the agent writes to standard error (with ORBELIX_DIAGNOSTICS=1). */
  readonly onDiagnostic?: (line: string) => void;
}

/** Why a session did not start. */
export type MonitorStartFailure =
  | { readonly reason: 'spawn'; readonly code: string; readonly message: string }
  /** The agent refused the handshake with this code and exited. */
  | { readonly reason: 'handshake'; readonly code: HandshakeCode; readonly exit: Exit }
  /** No READY within readyTimeoutMs: the agent was killed (it holds nothing). */
  | { readonly reason: 'timeout'; readonly ms: number; readonly exit: Exit }
  /** The output ended without READY or ERROR. */
  | { readonly reason: 'ended'; readonly exit: Exit }
  /** The first line was not a status record. */
  | { readonly reason: 'unexpected'; readonly line: string; readonly exit: Exit };

export type MonitorStart =
  | { readonly ok: true; readonly session: MonitorSession }
  | { readonly ok: false; readonly failure: MonitorStartFailure };

/** How a session ended. */
export interface MonitorEnd {
  /** The STOPPED record arrived. */
  readonly stopped: boolean;
  /** The agent had to be killed: no end within the time limit. */
  readonly killed: boolean;
  readonly exit: Exit;
}

/** Starts monitor-agent and performs the handshake. Never rejects. */
export async function startMonitor(options: MonitorOptions): Promise<MonitorStart> {
  const started = await startChild(options.program, [], { env: options.env, bytes: false, onDiagnostic: options.onDiagnostic });
  if (!started.ok) return { ok: false, failure: spawnFailure(started.failure) };
  const child = started.child;
  const session = new MonitorSession(child);
  void child.write(`HELLO\t${options.capability ?? makeCapability()}\n`);
  const ms = options.readyTimeoutMs ?? 5000;
  const first = await within(session.firstLine, ms);
  if (first === undefined) {
    child.kill();
    return { ok: false, failure: { reason: 'timeout', ms, exit: await child.exit } };
  }
  if (first === null) return { ok: false, failure: { reason: 'ended', exit: await child.exit } };
  const record = parseMonitorRecord(first);
  if (record.type === 'agent.status' && record.status === 'READY') {
    session.ready = record;
    return { ok: true, session };
  }
  if (record.type === 'agent.status' && record.status === 'ERROR') {
    // The agent exits after its ERROR record.
    return { ok: false, failure: { reason: 'handshake', code: record.detail, exit: await exitWithin(child, 1000) } };
  }
  child.kill();
  return { ok: false, failure: { reason: 'unexpected', line: first, exit: await child.exit } };
}

function spawnFailure(failure: SpawnFailure): MonitorStartFailure {
  return { reason: 'spawn', code: failure.code, message: failure.message };
}

/** A running monitor-agent. Its output is read all the time, whether the records are taken or not. */
export class MonitorSession implements AsyncIterable<MonitorRecord> {
  /** The READY record. */
  ready!: AgentRunningRecord;
  /** The agent's process id. */
  readonly pid: number | undefined;
  /** Resolves with the first line, or null when the output ended before one. */
  readonly firstLine: Promise<string | null>;
  /** Resolves once the agent has exited and its output ended. */
  readonly exit: Promise<Exit>;
  private readonly queue: MonitorRecord[] = [];
  private waiting: (() => void) | null = null;
  private done = false;
  private sawStopped = false;

  constructor(private readonly child: Child) {
    this.exit = child.exit;
    this.pid = child.pid;
    let first: ((line: string | null) => void) | null = null;
    this.firstLine = new Promise((resolve) => (first = resolve));
    child.onLine((line) => {
      if (first) {
        const resolve = first;
        first = null;
        resolve(line);
        if (line !== null) return;
      }
      if (line === null) this.done = true;
      else {
        const record = parseMonitorRecord(line);
        if (record.type === 'agent.status' && record.status === 'STOPPED') this.sawStopped = true;
        this.queue.push(record);
      }
      this.waiting?.();
    });
  }

  /** The records after READY, STOPPED last, as they come; ends with the output. One reader at a time. */
  async *records(): AsyncGenerator<MonitorRecord, void, undefined> {
    for (;;) {
      const next = this.queue.shift();
      if (next !== undefined) {
        yield next;
        continue;
      }
      if (this.done) return;
      await new Promise<void>((resolve) => (this.waiting = resolve));
      this.waiting = null;
    }
  }

  [Symbol.asyncIterator](): AsyncGenerator<MonitorRecord, void, undefined> {
    return this.records();
  }

  /**
   * Stops the agent: a stop line, standard input closed, then the agent's
   * exit awaited for timeoutMs (default 1000; STOPPED comes within about
   * 100 ms); after that it is killed, which is safe: it holds nothing.
   * Never rejects, also when the agent has already exited.
   */
  async stop(options: { readonly timeoutMs?: number } = {}): Promise<MonitorEnd> {
    void this.child.end('STOP\n');
    let exit = await within(this.child.exit, options.timeoutMs ?? 1000);
    const killed = exit === undefined;
    if (killed) {
      this.child.kill();
      exit = await this.child.exit;
    }
    return { stopped: this.sawStopped, killed, exit: exit as Exit };
  }
}

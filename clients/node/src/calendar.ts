// calendar-bridge: one process per request, the requests of one binding
// directory in one queue, a time limit per action, and every outcome a
// value: the success data, the catalogue's sentence with its constant and
// retry word, or a request that got no reply.
import * as path from 'node:path';
import { catalogue, type FailureConstant, type Retry } from './generated/catalogue';
import type { CalendarAction, CalendarActions, CalendarFailureSentence } from './generated/calendar-bridge';
import { delay, startChild, within } from './process';

/** A reply with a sentence of the catalogue. field: the key of "Неверное поле …", else null. */
export interface CalendarRefusal {
  readonly ok: false;
  readonly kind: 'refused';
  readonly error: CalendarFailureSentence;
  readonly constant: FailureConstant;
  readonly retry: Retry;
  readonly field: string | null;
  readonly raw: string;
}

/**
 * No reply from the catalogue: the helper could not be started (spawn), was
 * killed at its time limit (timeout), ended without a whole reply (no-reply:
 * killed by a signal, or the reply could not be written whole), or wrote
 * something else (unreadable). After timeout and no-reply a writing
 * command's outcome is unknown: send the same request again, its receipt
 * answers (retry "yes").
 */
export interface CalendarNoReply {
  readonly ok: false;
  readonly kind: 'failed';
  readonly reason: 'spawn' | 'timeout' | 'no-reply' | 'unreadable';
  readonly detail: string;
  readonly retry: Retry;
  readonly raw: string;
}

export interface CalendarSuccess<A extends CalendarAction> {
  readonly ok: true;
  readonly kind: 'success';
  readonly data: CalendarActions[A]['data'];
  readonly raw: string;
}

/** The result of one request. */
export type CalendarResult<A extends CalendarAction> = CalendarSuccess<A> | CalendarRefusal | CalendarNoReply;

/** A request's members, but "action". */
export type CalendarMembers<A extends CalendarAction> = Omit<CalendarActions[A]['request'], 'action'>;

/** Time limits, ms: authorize waits for the user without one; every other action 30 s (a starting point). */
export const defaultTimeouts: { readonly [action in CalendarAction]: number } = {
  status: 30_000,
  authorize: Infinity,
  list: 30_000,
  configure: 30_000,
  snapshot: 30_000,
  create: 30_000,
  appendNotes: 30_000,
};

export interface CalendarOptions {
  /** The path of calendar-bridge. */
  readonly program: string;
  /** The binding directory: per user, a folder of the application's own (created 0700). */
  readonly bindingDirectory: string;
  readonly env?: NodeJS.ProcessEnv;
  /** Time limits per action, ms (Infinity: none); see defaultTimeouts. */
  readonly timeouts?: Partial<{ readonly [action in CalendarAction]: number }>;
  /** How often a busy answer (another program holding the lock) is retried, and the pause between; default 20 and 100 ms. */
  readonly busyRetries?: number;
  readonly busyDelayMs?: number;
  /** Each line the helper writes to standard error (with ORBELIX_DIAGNOSTICS=1). */
  readonly onDiagnostic?: (line: string) => void;
}

const bySentence = new Map(catalogue.filter((entry) => !entry.keys).map((entry) => [entry.sentence, entry]));
const composed = catalogue.filter((entry) => entry.keys);

/** The catalogue's entry of a sentence, with the key of the composed one. */
export function lookUpSentence(sentence: string): { readonly constant: FailureConstant; readonly retry: Retry; readonly field: string | null } | null {
  const entry = bySentence.get(sentence);
  if (entry) return { constant: entry.constant, retry: entry.retry, field: null };
  for (const prefix of composed) {
    const key = sentence.startsWith(prefix.sentence) ? sentence.slice(prefix.sentence.length) : null;
    if (key !== null && prefix.keys?.includes(key)) return { constant: prefix.constant, retry: prefix.retry, field: key };
  }
  return null;
}

// One queue per binding directory: the helper never waits for its lock.
const queues = new Map<string, Promise<unknown>>();

function queued<T>(directory: string, run: () => Promise<T>): Promise<T> {
  const key = path.resolve(directory);
  const result = (queues.get(key) ?? Promise.resolve()).then(run, run);
  const tail = result.then(() => undefined, () => undefined);
  queues.set(key, tail);
  void tail.then(() => {
    if (queues.get(key) === tail) queues.delete(key);
  });
  return result;
}

/** calendar-bridge for one binding directory. */
export class CalendarBridge {
  constructor(private readonly options: CalendarOptions) {}

  status(): Promise<CalendarResult<'status'>> {
    return this.request('status', {});
  }

  /** Asks for calendar access; holds the lock until the user answers, without a time limit by default. */
  authorize(): Promise<CalendarResult<'authorize'>> {
    return this.request('authorize', {});
  }

  list(): Promise<CalendarResult<'list'>> {
    return this.request('list', {});
  }

  configure(members: CalendarMembers<'configure'>): Promise<CalendarResult<'configure'>> {
    return this.request('configure', members);
  }

  snapshot(members: CalendarMembers<'snapshot'>): Promise<CalendarResult<'snapshot'>> {
    return this.request('snapshot', members);
  }

  /** id: a UUID in lower case, sent byte for byte the same every time (a repetition is answered from its receipt). */
  create(members: CalendarMembers<'create'>): Promise<CalendarResult<'create'>> {
    return this.request('create', members);
  }

  appendNotes(members: CalendarMembers<'appendNotes'>): Promise<CalendarResult<'appendNotes'>> {
    return this.request('appendNotes', members);
  }

  /** One request of an action, queued behind the others of this binding directory; a busy answer is retried. */
  request<A extends CalendarAction>(action: A, members: CalendarMembers<A>): Promise<CalendarResult<A>> {
    return this.send(JSON.stringify({ action, ...members }), action) as Promise<CalendarResult<A>>;
  }

  /**
   * Sends text as the request, as it is, with the time limit of the action
   * given (default: status's). For requests the types do not describe.
   */
  sendRaw(text: string | Buffer, limitOf: CalendarAction = 'status'): Promise<CalendarResult<CalendarAction>> {
    return this.send(text, limitOf);
  }

  private send(text: string | Buffer, action: CalendarAction): Promise<CalendarResult<CalendarAction>> {
    const ms = this.options.timeouts?.[action] ?? defaultTimeouts[action];
    return queued(this.options.bindingDirectory, async () => {
      const retries = this.options.busyRetries ?? 20;
      for (let attempt = 0; ; attempt += 1) {
        const result = await this.once(text, ms);
        if (result.kind !== 'refused' || result.constant !== 'BUSY' || attempt >= retries) return result;
        await delay(this.options.busyDelayMs ?? 100);
      }
    });
  }

  private async once(text: string | Buffer, ms: number): Promise<CalendarResult<CalendarAction>> {
    const started = await startChild(this.options.program, [this.options.bindingDirectory], {
      env: this.options.env, bytes: true, onDiagnostic: this.options.onDiagnostic,
    });
    if (!started.ok) {
      return { ok: false, kind: 'failed', reason: 'spawn', detail: `${started.failure.code}: ${started.failure.message}`, retry: 'no', raw: '' };
    }
    const child = started.child;
    // The helper may exit without reading (busy, a directory it cannot
    // make): the write then fails with EPIPE, and the reply is read all the same.
    void child.end(text);
    let exit = await within(child.exit, ms);
    const timedOut = exit === undefined;
    if (timedOut) {
      // Safe: the lock goes with the process, every document is replaced whole.
      child.kill();
      exit = await child.exit;
    }
    const raw = child.output().toString('utf8');
    if (timedOut) return { ok: false, kind: 'failed', reason: 'timeout', detail: `no reply within ${ms} ms: killed`, retry: 'yes', raw };
    let envelope: unknown;
    try {
      envelope = raw === '' ? undefined : JSON.parse(raw);
    } catch {
      envelope = undefined;
    }
    const reply = envelope as { ok?: unknown; data?: unknown; error?: unknown } | undefined;
    if (reply?.ok === true && exit?.status === 0 && typeof reply.data === 'object' && reply.data !== null) {
      return { ok: true, kind: 'success', data: reply.data as CalendarActions[CalendarAction]['data'], raw };
    }
    if (reply?.ok === false && typeof reply.error === 'string') {
      const found = lookUpSentence(reply.error);
      if (found) return { ok: false, kind: 'refused', error: reply.error as CalendarFailureSentence, ...found, raw };
      return { ok: false, kind: 'failed', reason: 'unreadable', detail: `a sentence not in the catalogue: ${reply.error}`, retry: 'no', raw };
    }
    if (envelope === undefined) {
      const how = exit?.signal ? `killed by ${exit.signal}` : `exit status ${exit?.status}`;
      return { ok: false, kind: 'failed', reason: 'no-reply', detail: `no whole reply, ${how}`, retry: 'yes', raw };
    }
    return { ok: false, kind: 'failed', reason: 'unreadable', detail: `not a reply envelope (exit status ${exit?.status})`, retry: 'no', raw };
  }
}

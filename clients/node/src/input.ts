// input-agent: a session of typed commands. Every command the client checks
// itself (forms, ranges, the key table) before it is sent; a marker after a
// command ("SYNC", always answered REJECTED capability_mismatch) tells when
// it has been carried out, or which code refused it. Lines are paced to the
// agent's rate window, and what the session holds is released when it ends.
import { makeCapability } from './capability';
import {
  inputLimits,
  keyCodes,
  type CommandVerb,
  type InputErrorCode,
  type KeyName,
  type MouseButton,
  type PressState,
  type RejectCode,
} from './generated/input-agent';
import { delay, exitWithin, startChild, within, type Child, type Exit } from './process';

const MARKER = 'SYNC\n';
const MARKER_ANSWER = 'REJECTED\tcapability_mismatch';
// The agent ends a session at the 601st line read within one window, which
// opens at READY and at the first line read one second or more after the
// current one opened. A batch of at most 600 lines that ends with a marker,
// and the next batch no sooner than one second after that marker's answer,
// keeps every window within the limit.
const WINDOW_LINES = 600;
const WINDOW_MS = 1000;

/** One command of the session (STOP is stop()). */
export type InputCommand =
  | { readonly verb: 'MOVE'; readonly x: number; readonly y: number }
  | { readonly verb: 'BUTTON'; readonly button: MouseButton; readonly state: PressState }
  | { readonly verb: 'WHEEL'; readonly dx: number; readonly dy: number }
  | { readonly verb: 'KEY'; readonly key: KeyName; readonly state: PressState }
  | { readonly verb: 'RELEASE_ALL' };

// Every verb of the grammar but STOP has a command here.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const everyVerb: Same<InputCommand['verb'] | 'STOP', CommandVerb> = true;
void everyVerb;

/** Why a session is over, as a command's result gives it. */
export interface InputEndReason {
  /**
   * stopped: STOPPED after stop(); closed: standard input was closed and the
   * agent released everything and exited 0; error: an ERROR line (code);
   * exited: the output ended otherwise (killed, crashed).
   */
  readonly reason: 'stopped' | 'closed' | 'error' | 'exited';
  readonly code: InputErrorCode | null;
}

/** A key or button that an agent may still hold. */
export type HeldInput = { readonly kind: 'key'; readonly name: KeyName } | { readonly kind: 'button'; readonly name: MouseButton };

/** The releases sent through a new agent after one ended holding input. */
export interface ReleaseOutcome {
  readonly ok: boolean;
  readonly released: readonly HeldInput[];
  /** Why the releases could not all be made, when not ok. */
  readonly failure: string | null;
}

/** How a session ended. */
export interface InputEnd extends InputEndReason {
  /** The agent was killed by this client: no end within the time limit. */
  readonly killed: boolean;
  readonly exit: Exit;
  /** What was released through a new agent (after an ERROR or a kill the agent releases nothing); null when nothing was. */
  readonly release: ReleaseOutcome | null;
}

/** The result of a command: carried out, refused (by this client, before sending, or by the agent), or the session is over. */
export type CommandResult =
  | { readonly ok: true }
  | { readonly ok: false; readonly refused: RejectCode; readonly by: 'client' | 'agent' }
  | { readonly ok: false; readonly ended: InputEndReason };

export interface InputOptions {
  /** The path of input-agent. */
  readonly program: string;
  readonly env?: NodeJS.ProcessEnv;
  /** The session's capability; default: a fresh one. */
  readonly capability?: string;
  /** How long to wait for READY; default 5000 ms. */
  readonly readyTimeoutMs?: number;
  /** Release what an agent still holds through a new agent when it ends with an ERROR or is killed; default true. */
  readonly releaseAfterEnd?: boolean;
  /** Each line the agent writes to standard error (with ORBELIX_DIAGNOSTICS=1). */
  readonly onDiagnostic?: (line: string) => void;
}

/** Why a session did not start. */
export type InputStartFailure =
  | { readonly reason: 'spawn'; readonly code: string; readonly message: string }
  /** ERROR before READY: a handshake code, accessibility_required or display_unavailable. */
  | { readonly reason: 'error'; readonly code: InputErrorCode; readonly exit: Exit }
  | { readonly reason: 'timeout'; readonly ms: number; readonly exit: Exit }
  | { readonly reason: 'ended'; readonly exit: Exit }
  | { readonly reason: 'unexpected'; readonly line: string; readonly exit: Exit };

export type InputStart =
  | { readonly ok: true; readonly session: InputSession }
  | { readonly ok: false; readonly failure: InputStartFailure };

const isInteger = (value: number, [low, high]: readonly [number, number]) =>
  Number.isInteger(value) && value >= low && value <= high;
const BUTTONS: readonly string[] = ['left', 'right', 'middle'];
const STATES: readonly string[] = ['down', 'up'];

/** The code the agent would refuse a command with, or null; a name outside the key table is refused here as invalid_key_code. */
export function checkCommand(command: InputCommand): RejectCode | null {
  switch (command.verb) {
    case 'MOVE':
      return isInteger(command.x, inputLimits.coordinate) && isInteger(command.y, inputLimits.coordinate) ? null : 'invalid_coordinate';
    case 'WHEEL':
      return isInteger(command.dx, inputLimits.delta) && isInteger(command.dy, inputLimits.delta) ? null : 'invalid_wheel_delta';
    case 'BUTTON':
      if (!BUTTONS.includes(command.button)) return 'invalid_button';
      return STATES.includes(command.state) ? null : 'invalid_button_state';
    case 'KEY':
      if (!Object.prototype.hasOwnProperty.call(keyCodes, command.key)) return 'invalid_key_code';
      return STATES.includes(command.state) ? null : 'invalid_button_state';
    case 'RELEASE_ALL':
      return null;
    default:
      return 'invalid_command';
  }
}

function fieldsOf(command: InputCommand): string[] {
  switch (command.verb) {
    case 'MOVE':
      return [String(command.x), String(command.y)];
    case 'WHEEL':
      return [String(command.dx), String(command.dy)];
    case 'BUTTON':
      return [command.button, command.state];
    case 'KEY':
      return [command.key, command.state];
    case 'RELEASE_ALL':
      return [];
  }
}

// What a carried-out command changes in what the agent holds.
type Change = { readonly add: string } | { readonly remove: string } | { readonly clear: true } | null;

function changeOf(command: InputCommand): Change {
  if (command.verb === 'KEY' || command.verb === 'BUTTON') {
    const held = command.verb === 'KEY' ? `key\t${command.key}` : `button\t${command.button}`;
    return command.state === 'down' ? { add: held } : { remove: held };
  }
  return command.verb === 'RELEASE_ALL' ? { clear: true } : null;
}

interface Entry {
  readonly resolve: (result: CommandResult) => void;
  readonly change: Change;
}

interface Marker {
  /** The command this marker follows, if any, and the unmarked ones before it. */
  readonly command: Entry | null;
  readonly covered: Entry[];
  readonly refusals: RejectCode[];
  answeredAt: number;
  readonly answered: Promise<void>;
  readonly answer: () => void;
}

/** Starts input-agent and performs the handshake. Never rejects. */
export async function startInput(options: InputOptions): Promise<InputStart> {
  const started = await startChild(options.program, [], { env: options.env, bytes: false, onDiagnostic: options.onDiagnostic });
  if (!started.ok) return { ok: false, failure: { reason: 'spawn', ...started.failure } };
  const child = started.child;
  const capability = options.capability ?? makeCapability();
  const session = new InputSession(child, capability, options);
  void child.write(`HELLO\t${capability}\n`);
  const ms = options.readyTimeoutMs ?? 5000;
  const first = await within(session.firstLine, ms);
  if (first === undefined) {
    child.kill();
    return { ok: false, failure: { reason: 'timeout', ms, exit: await child.exit } };
  }
  if (first === null) return { ok: false, failure: { reason: 'ended', exit: await child.exit } };
  if (first === 'READY\tmacos') return { ok: true, session };
  if (first.startsWith('ERROR\t')) {
    return { ok: false, failure: { reason: 'error', code: first.slice(6) as InputErrorCode, exit: await exitWithin(child, 1000) } };
  }
  child.kill();
  return { ok: false, failure: { reason: 'unexpected', line: first, exit: await child.exit } };
}

/** A running input-agent after READY. */
export class InputSession {
  /** The agent's process id. */
  readonly pid: number | undefined;
  /** Resolves with the first line, or null when the output ended before one. */
  readonly firstLine: Promise<string | null>;
  /** Resolves once the session is over, after any release through a new agent. */
  readonly ended: Promise<InputEnd>;
  private readonly markers: Marker[] = [];
  private unmarked: Entry[] = [];
  private readonly confirmed = new Set<string>();
  private readonly inFlight = new Map<Entry, string>();
  private chain: Promise<void> = Promise.resolve();
  private batch = 0;
  private lastWasMarker = true;
  private lastMarker: Marker | null = null;
  private lastLine: string | null = null;
  private over: InputEndReason | null = null;
  private killed = false;

  constructor(private readonly child: Child, private readonly capability: string, private readonly options: InputOptions) {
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
      if (line !== null) this.reply(line);
    });
    this.ended = child.exit.then((exit) => this.finish(exit));
  }

  /** What the agent holds by this session's confirmed commands. */
  get held(): readonly HeldInput[] {
    return toHeld([...this.confirmed]);
  }

  move(x: number, y: number, options?: SendOptions): Promise<CommandResult> {
    return this.send({ verb: 'MOVE', x, y }, options);
  }

  button(button: MouseButton, state: PressState, options?: SendOptions): Promise<CommandResult> {
    return this.send({ verb: 'BUTTON', button, state }, options);
  }

  wheel(dx: number, dy: number, options?: SendOptions): Promise<CommandResult> {
    return this.send({ verb: 'WHEEL', dx, dy }, options);
  }

  key(key: KeyName, state: PressState, options?: SendOptions): Promise<CommandResult> {
    return this.send({ verb: 'KEY', key, state }, options);
  }

  releaseAll(options?: SendOptions): Promise<CommandResult> {
    return this.send({ verb: 'RELEASE_ALL' }, options);
  }

  /**
   * Sends a command, followed by a marker unless { marker: false }. The result
   * comes with the marker's answer: with { marker: false }, with the next
   * marker (a later command's, or sync()'s). A command this client refuses
   * is not sent.
   */
  send(command: InputCommand, options: SendOptions = {}): Promise<CommandResult> {
    if (this.over) return Promise.resolve({ ok: false, ended: this.over });
    const refusal = checkCommand(command);
    if (refusal) return Promise.resolve({ ok: false, refused: refusal, by: 'client' });
    const line = [command.verb, this.capability, ...fieldsOf(command)].join('\t') + '\n';
    return this.enqueue(line, changeOf(command), options.marker ?? true);
  }

  /**
   * Sends a line of the given verb and arguments as they are, with the
   * capability and a marker: for a verb or form this client does not know.
   * Arguments with TAB, CR or LF, and lines over the agent's limit, are
   * refused here (invalid_command), as the agent would end the session.
   */
  unchecked(verb: string, ...args: string[]): Promise<CommandResult> {
    if (this.over) return Promise.resolve({ ok: false, ended: this.over });
    const fields = [verb, this.capability, ...args];
    const line = fields.join('\t') + '\n';
    if (fields.some((field) => /[\t\r\n]/.test(field)) || Buffer.byteLength(line) > inputLimits.lineBytes) {
      return Promise.resolve({ ok: false, refused: 'invalid_command', by: 'client' });
    }
    return this.enqueue(line, null, true);
  }

  /** A marker alone: resolves once every line sent before it has been carried out. */
  sync(): Promise<CommandResult> {
    if (this.over) return Promise.resolve({ ok: false, ended: this.over });
    return new Promise((resolve) => {
      const entry: Entry = { resolve, change: null };
      this.schedule(1, true, () => this.writeMarker(entry), entry);
    });
  }

  /**
   * Ends the session with STOP (everything released, STOPPED). Without an
   * end within timeoutMs (default 2000), standard input is closed (the
   * agent then releases and exits), and after as long again the agent is
   * killed and what it held is released through a new agent. Never rejects.
   */
  async stop(options: { readonly timeoutMs?: number } = {}): Promise<InputEnd> {
    if (!this.over) {
      this.schedule(1, false, () => {
        void this.child.write(`STOP\t${this.capability}\n`);
      }, null);
    }
    return this.endWithin(options.timeoutMs ?? 2000, true);
  }

  /** Closes standard input: the agent releases everything and exits. As stop() after a time limit. */
  close(options: { readonly timeoutMs?: number } = {}): Promise<InputEnd> {
    return this.endWithin(options.timeoutMs ?? 2000, false);
  }

  private async endWithin(ms: number, first: boolean): Promise<InputEnd> {
    if (first) {
      const end = await within(this.ended, ms);
      if (end) return end;
    }
    // Lines still waiting for the rate window go first, unless the agent hangs.
    await within(this.chain, ms);
    void this.child.end();
    const end = await within(this.ended, ms);
    if (end) return end;
    this.killed = true;
    this.child.kill();
    return this.ended;
  }

  private enqueue(line: string, change: Change, marker: boolean): Promise<CommandResult> {
    return new Promise((resolve) => {
      const entry: Entry = { resolve, change };
      this.schedule(marker ? 2 : 1, marker, () => {
        if (change && 'add' in change) this.inFlight.set(entry, change.add);
        if (marker) this.writeMarker(entry, line);
        else {
          this.unmarked.push(entry);
          void this.child.write(line);
        }
      }, entry);
    });
  }

  private writeMarker(command: Entry | null, line = ''): void {
    let answer: () => void = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const marker: Marker = { command, covered: this.unmarked, refusals: [], answeredAt: 0, answered, answer };
    this.unmarked = [];
    this.markers.push(marker);
    this.lastMarker = marker;
    void this.child.write(line + MARKER);
  }

  // Runs write (of lines lines, the last a marker or not) in order, after
  // waiting out the rate window when the batch would pass its limit. Room is
  // kept for a closing marker after a line that is not one. Once the session
  // is over nothing is written and entry gets the end.
  private schedule(lines: number, endsWithMarker: boolean, write: () => void, entry: Entry | null): void {
    this.chain = this.chain.then(async () => {
      if (!this.over && this.batch + lines + (endsWithMarker ? 0 : 1) > WINDOW_LINES) {
        if (!this.lastWasMarker) {
          this.writeMarker(null);
          this.batch += 1;
        }
        const last = this.lastMarker;
        if (last) {
          await last.answered;
          await delay(last.answeredAt + WINDOW_MS - Date.now());
        }
        this.batch = 0;
      }
      if (this.over) {
        entry?.resolve({ ok: false, ended: this.over });
        return;
      }
      write();
      this.batch += lines;
      this.lastWasMarker = endsWithMarker;
    });
  }

  private reply(line: string): void {
    this.lastLine = line;
    if (line === MARKER_ANSWER) {
      const marker = this.markers.shift();
      if (!marker) return;
      marker.answeredAt = Date.now();
      const refused = marker.refusals[0];
      for (const entry of marker.covered) this.settle(entry, refused && !marker.command ? refused : null);
      if (marker.command) this.settle(marker.command, refused ?? null);
      marker.answer();
    } else if (line.startsWith('REJECTED\t')) {
      this.markers[0]?.refusals.push(line.slice(9) as RejectCode);
    }
  }

  private settle(entry: Entry, refused: RejectCode | null): void {
    this.inFlight.delete(entry);
    if (refused) {
      entry.resolve({ ok: false, refused, by: 'agent' });
      return;
    }
    const change = entry.change;
    if (change && 'add' in change) this.confirmed.add(change.add);
    else if (change && 'remove' in change) this.confirmed.delete(change.remove);
    else if (change && 'clear' in change) this.confirmed.clear();
    entry.resolve({ ok: true });
  }

  private async finish(exit: Exit): Promise<InputEnd> {
    const last = this.lastLine;
    let reason: InputEndReason;
    if (last === 'STOPPED\tmacos') reason = { reason: 'stopped', code: null };
    else if (last?.startsWith('ERROR\t')) reason = { reason: 'error', code: last.slice(6) as InputErrorCode };
    else if (exit.status === 0) reason = { reason: 'closed', code: null };
    else reason = { reason: 'exited', code: null };
    this.over = reason;
    // Everything still owed an answer ends with the session; a down whose
    // outcome is unknown may have been carried out.
    const possiblyHeld = new Set([...this.confirmed, ...this.inFlight.values()]);
    for (const marker of this.markers.splice(0)) {
      for (const entry of [...marker.covered, ...(marker.command ? [marker.command] : [])]) entry.resolve({ ok: false, ended: reason });
      marker.answer();
    }
    for (const entry of this.unmarked.splice(0)) entry.resolve({ ok: false, ended: reason });
    let release: ReleaseOutcome | null = null;
    if ((reason.reason === 'error' || reason.reason === 'exited') && possiblyHeld.size > 0 && this.options.releaseAfterEnd !== false) {
      release = await releaseThroughNewAgent(this.options, toHeld([...possiblyHeld]));
    }
    this.confirmed.clear();
    return { ...reason, killed: this.killed, exit, release };
  }
}

export interface SendOptions {
  /** Follow the command with a marker (default true): false for a stream of moves, whose results come with the next marker. */
  readonly marker?: boolean;
}

function toHeld(keys: readonly string[]): HeldInput[] {
  const held = keys.map((key) => {
    const [kind, name] = key.split('\t') as ['key' | 'button', string];
    return kind === 'key' ? { kind, name: name as KeyName } : { kind, name: name as MouseButton };
  });
  // Keys first, then buttons, as the agent releases them.
  return held.sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 'key' ? -1 : 1));
}

/** After an ERROR, or a kill, the agent's downs stay pressed: a new agent posts an up for each. */
async function releaseThroughNewAgent(options: InputOptions, held: readonly HeldInput[]): Promise<ReleaseOutcome> {
  const { capability: _unused, ...rest } = options;
  void _unused;
  const started = await startInput({ ...rest, releaseAfterEnd: false });
  if (!started.ok) return { ok: false, released: [], failure: `no new agent: ${started.failure.reason}` };
  const session = started.session;
  const results = await Promise.all(held.map((h) =>
    h.kind === 'key' ? session.key(h.name, 'up') : session.button(h.name, 'up')));
  const end = await session.stop();
  const failed = results.findIndex((r) => !r.ok);
  if (failed >= 0) return { ok: false, released: held.slice(0, failed), failure: `the release of ${held[failed]?.name} failed` };
  return { ok: end.reason === 'stopped', released: held, failure: end.reason === 'stopped' ? null : `the new agent ended: ${end.reason}` };
}

// @orbelix/helpers: the typed client of monitor-agent, input-agent and
// calendar-bridge. Node.js 18 or later, Electron's main process; no
// dependency beyond Node.js.
export * from './check';
export * from './monitor';
export * from './input';
export * from './calendar';
export { makeCapability } from './capability';
export type { Exit, SpawnFailure } from './process';
export type { JsonValue } from './json';
export * from './generated/calendar-bridge';
export * from './generated/monitor-agent';
export * from './generated/input-agent';
export * from './generated/catalogue';
export * from './generated/version';

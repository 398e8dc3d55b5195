// calendar-bridge: status, access, the calendars, a selection, a snapshot.
import * as os from 'node:os';
import * as path from 'node:path';
import { CalendarBridge } from '@orbelix/helpers';

const helpers = process.argv[2] ?? '/Applications/Orbelix.app/Contents/Helpers';
// Per user, a folder of the application's own.
const binding = process.argv[3] ?? path.join(os.homedir(), 'Library', 'Application Support', 'com.orbelix.desktop', 'calendar-bridge');

async function main(): Promise<void> {
  const bridge = new CalendarBridge({ program: path.join(helpers, 'calendar-bridge'), bindingDirectory: binding });
  const status = await bridge.status();
  if (!status.ok) {
    // A sentence of the catalogue (kind 'refused', with constant and retry) or no reply (kind 'failed').
    console.log(status.kind === 'refused' ? `${status.constant}: ${status.error}` : `no reply: ${status.reason}`);
    process.exitCode = 1;
    return;
  }
  if (!status.data.authorized) {
    const answer = await bridge.authorize(); // waits for the user, without a time limit
    console.log(`authorized: ${answer.ok && answer.data.authorized}`);
  }
  const listed = await bridge.list();
  if (!listed.ok) {
    console.log(listed.kind === 'refused' ? `${listed.constant}, retry: ${listed.retry}` : listed.reason);
    return;
  }
  const [first] = listed.data.calendars;
  if (!first) return;
  const configured = await bridge.configure({ calendarIds: [first.id], sourceId: first.sourceId });
  console.log(`configured: ${configured.ok}`);
  const start = new Date(Date.now() + 86_400_000).toISOString().slice(0, 10);
  const snapshot = await bridge.snapshot({ start: `${start}T08:00:00Z`, end: `${start}T18:00:00Z` });
  if (snapshot.ok) console.log(`${snapshot.data.intervals.length} busy intervals, captured at ${snapshot.data.capturedAt}`);
  else if (snapshot.kind === 'refused') console.log(`${snapshot.constant} (${snapshot.error}), retry: ${snapshot.retry}`);
  else console.log(`no reply: ${snapshot.reason}, retry: ${snapshot.retry}`);
}

void main();

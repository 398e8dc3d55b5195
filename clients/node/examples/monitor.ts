// monitor-agent: start it, read a few records, stop it.
import * as path from 'node:path';
import { startMonitor } from '@orbelix/helpers';

const helpers = process.argv[2] ?? '/Applications/Orbelix.app/Contents/Helpers';

async function main(): Promise<void> {
  const start = await startMonitor({ program: path.join(helpers, 'monitor-agent') });
  if (!start.ok) {
    // spawn, handshake (with its code), timeout, ended, unexpected.
    console.log(`not started: ${start.failure.reason}`);
    process.exitCode = 1;
    return;
  }
  const session = start.session;
  let seen = 0;
  for await (const record of session) {
    switch (record.type) {
      case 'process.start':
        console.log(`${record.ts}: ${record.name} started as ${record.pid}`);
        break;
      case 'usb.file_copy':
        console.log(`${record.ts}: ${record.size} bytes copied to ${record.drive}`); // ts and size: bigint
        break;
      case '(unknown)':
        console.log(`a record of a later agent: ${record.line}`);
        break;
      default:
        console.log(`${record.ts}: ${record.type}`);
    }
    if ((seen += 1) === 4) break;
  }
  const end = await session.stop({ timeoutMs: 1000 });
  console.log(`stopped: ${end.stopped}, exit status ${end.exit.status}`);
}

void main();

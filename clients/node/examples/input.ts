// input-agent: a short session of typed commands.
import * as path from 'node:path';
import { startInput } from '@orbelix/helpers';

const helpers = process.argv[2] ?? '/Applications/Orbelix.app/Contents/Helpers';

async function main(): Promise<void> {
  const start = await startInput({ program: path.join(helpers, 'input-agent') });
  if (!start.ok) {
    // accessibility_required: show the way to System Settings › Privacy & Security › Accessibility.
    console.log(`not started: ${start.failure.reason}${'code' in start.failure ? ` ${start.failure.code}` : ''}`);
    process.exitCode = 1;
    return;
  }
  const session = start.session;
  // Each command resolves once a marker's answer shows it carried out.
  console.log(await session.move(32768, 16384)); // { ok: true }
  console.log(await session.button('left', 'down'));
  console.log(await session.button('left', 'up'));
  console.log(await session.key('ShiftLeft', 'down'));
  console.log(await session.key('KeyA', 'down'));
  console.log(await session.key('KeyA', 'up'));
  console.log(await session.move(70000, 0)); // { ok: false, refused: 'invalid_coordinate', by: 'client' }
  // A stream of moves without a marker each; their results come with sync().
  for (let x = 0; x < 65535; x += 4096) void session.move(x, 32768, { marker: false });
  console.log(await session.sync());
  // STOP releases ShiftLeft, still held.
  const end = await session.stop();
  console.log(`${end.reason}, exit status ${end.exit.status}`);
}

void main();

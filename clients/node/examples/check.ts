// The check at start: run once per launch, before the first request.
import { checkHelpers } from '@orbelix/helpers';

// In Electron's main process: path.join(process.resourcesPath, '..', 'Helpers').
const helpers = process.argv[2] ?? '/Applications/Orbelix.app/Contents/Helpers';

async function main(): Promise<void> {
  // 'release' ships; 'development' also accepts the stand-in build.
  const policy = process.env['NODE_ENV'] === 'development' ? 'development' : 'release';
  const check = await checkHelpers(helpers, { policy });
  for (const result of Object.values(check.helpers)) {
    if (result.ok) console.log(`${result.name} ${result.version}: ${result.build}, ${result.revision ?? 'no revision'}`);
    else console.log(`${result.name}: refused, ${result.failure} (${result.detail})`);
  }
  // A refused helper is not started: "The installation is damaged: reinstall Orbelix".
  process.exitCode = check.ok ? 0 : 1;
}

void main();

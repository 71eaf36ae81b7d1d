// Runs every benchmark: the native ones built by the `benchmarks` target and
// each bench/*.bench.mjs script. Each prints its own figures.
import { spawnSync } from 'node:child_process';
import { readdirSync, existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureDisplay } from '../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const only = process.argv[2];

spawnSync('cmake', ['--build', join(root, 'build'), '--target', 'benchmarks'], { stdio: 'inherit' });
const nativeDir = join(root, 'build/bench');
const display = await ensureDisplay();
const env = { ...process.env, VARNU_E2E_DISPLAY: display };

const jobs = [];
if (existsSync(nativeDir)) {
  for (const f of readdirSync(nativeDir).sort()) jobs.push([join(nativeDir, f), []]);
}
for (const f of readdirSync(here).filter((f) => f.endsWith('.bench.mjs')).sort()) {
  jobs.push([process.execPath, [join(here, f)]]);
}
let failed = 0;
for (const [cmd, args] of jobs) {
  const name = args[0] ?? cmd;
  if (only && !name.includes(only)) continue;
  console.log(`\n=== ${name.replace(root + '/', '')}`);
  const r = spawnSync(cmd, args, { stdio: 'inherit', env });
  if (r.status !== 0) failed++;
}
process.exit(failed ? 1 : 0);

// Runs the end-to-end journeys (all of tests/e2e/journeys, or the files given)
// with node's test runner, one at a time, on one Xvfb display.
import { spawn } from 'node:child_process';
import { readdirSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { ensureDisplay, binaryPath, repoRoot } from './harness.mjs';

const journeysDir = join(repoRoot, 'tests/e2e/journeys');
const files = process.argv.slice(2).length
  ? process.argv.slice(2).map((f) => resolve(f))
  : readdirSync(journeysDir)
      .filter((f) => f.endsWith('.test.mjs'))
      .sort()
      .map((f) => join(journeysDir, f));

if (!existsSync(binaryPath())) {
  console.error(`no executable at ${binaryPath()}; run make build`);
  process.exit(1);
}

const display = await ensureDisplay();
const child = spawn(
  process.execPath,
  ['--test', '--test-concurrency=1', '--test-reporter=spec', ...files],
  { stdio: 'inherit', env: { ...process.env, VARNU_E2E_DISPLAY: display } },
);
child.on('exit', (code, signal) => process.exit(signal ? 1 : code ?? 1));

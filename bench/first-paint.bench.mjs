// Start-up to the entry page's first paint: the executable against MiniBrowser
// opening a copy of the same entry page (the floor of any WebKitGTK program).
// Both are launched by WebKitWebDriver; the time runs from the session request
// to the page's first paint (first-contentful-paint, else the load event).
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execSync } from 'node:child_process';
import { startApp, repoRoot } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.RUNS ?? 10);
const miniBrowser = join(
  execSync('pkg-config --variable=libdir webkit2gtk-4.1').toString().trim(),
  'webkit2gtk-4.1/MiniBrowser',
);
const copy = mkdtempSync(join(tmpdir(), 'varnu-entry-'));
cpSync(join(repoRoot, 'dist/varnu'), copy, { recursive: true });

const paintSource = `() => {
  const nav = performance.getEntriesByType('navigation')[0];
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const rel = fcp ? fcp.startTime : (nav && nav.loadEventEnd) || performance.now();
  return { at: performance.timeOrigin + rel, kind: fcp ? 'first-contentful-paint' : 'load' };
}`;

async function measure(binary) {
  const own = binary === undefined;
  const app = await startApp(own ? {} : { binary, waitForHost: false });
  try {
    if (!own) await app.client.navigateTo(`file://${copy}/index.html`);
    const paint = await app.waitUntil(`() => document.readyState === 'complete' && (${paintSource})()`);
    return { ms: paint.at - app.startedAt, kind: paint.kind };
  } finally {
    await app.stop();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const ours = [];
const floor = [];
let kinds = new Set();
for (let i = 0; i < runs; i++) {
  const a = await measure(undefined);
  const b = await measure(miniBrowser);
  ours.push(a.ms);
  floor.push(b.ms);
  kinds.add(`varnu:${a.kind}`).add(`MiniBrowser:${b.kind}`);
}
const mo = median(ours);
const mf = median(floor);
console.log(`first paint over ${runs} runs (${[...kinds].join(', ')})`);
console.log(`  varnu       median ${mo.toFixed(0)} ms  (${ours.map((x) => x.toFixed(0)).join(' ')})`);
console.log(`  MiniBrowser median ${mf.toFixed(0)} ms  (${floor.map((x) => x.toFixed(0)).join(' ')})`);
console.log(`  ratio varnu / MiniBrowser: ${(mo / mf).toFixed(2)}`);
process.exit(0);

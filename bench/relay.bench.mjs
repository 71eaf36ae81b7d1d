// Claude output relay: a child writes LINES lines of about 200 bytes; lines per
// second delivered as "claude-stream-event" to a listener in the page, with the
// count of lost lines, beside `cat` piping the same data (the pipe's floor).
// Usage: node bench/relay.bench.mjs   (LINES, RUNS; VARNU_BINARY for another build)
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, makeHome } from '../tests/e2e/harness.mjs';

const LINES = Number(process.env.LINES ?? 200000);
const RUNS = Number(process.env.RUNS ?? 3);

const work = mkdtempSync(join(tmpdir(), 'varnu-relay-bench-'));
const data = join(work, 'lines.txt');
const bin = join(work, 'bin');
mkdirSync(bin);

// Each line carries its number so that the page can tell lost lines.
const pad = 'x'.repeat(160);
const parts = [];
for (let i = 0; i < LINES; i++) parts.push(`{"type":"bench","n":${String(i).padStart(7, '0')},"pad":"${pad}"}\n`);
const text = parts.join('');
writeFileSync(data, text);
const bytes = Buffer.byteLength(text);

const claude = join(bin, 'claude');
writeFileSync(claude, `#!/bin/sh\nif [ "$1" = "--version" ]; then echo bench; exit 0; fi\nexec cat '${data}'\n`);
chmodSync(claude, 0o755);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The floor: the same bytes through one pipe into a reader that counts lines.
function pipeFloor() {
  const t0 = process.hrtime.bigint();
  const r = spawnSync('sh', ['-c', `cat '${data}' | wc -l`], { encoding: 'utf8' });
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  if (Number(r.stdout.trim()) !== LINES) throw new Error(`cat piped ${r.stdout.trim()} lines`);
  return s;
}

async function relayInPage(sessionId, cwd, lines) {
  const host = window.__VARNU_HOST__;
  const seen = new Uint8Array(lines);
  let count = 0;
  let distinct = 0;
  let errors = 0;
  let settle;
  const ended = new Promise((resolve) => (settle = resolve));
  let exitCode;
  const unlisten = await host.listen('claude-stream-event', (p) => {
    if (p.session_id !== sessionId) return;
    if (p.event_type === 'stdout') {
      count++;
      const n = Number(p.data.slice(20, 27));
      if (n >= 0 && n < lines && !seen[n]) {
        seen[n] = 1;
        distinct++;
      }
    } else if (p.event_type === 'error') {
      errors++;
    } else if (p.event_type === 'exit') {
      exitCode = p.exit_code;
      settle();
    }
  });
  const t0 = performance.now();
  let firstAt;
  try {
    await host.invoke('spawn_claude_cli', { payload: { session_id: sessionId, args: ['-p', 'bench'], cwd } });
    firstAt = performance.now();
    await ended;
  } finally {
    await unlisten();
  }
  const ms = performance.now() - t0;
  return { ms, spawnMs: firstAt - t0, count, distinct, errors, exitCode };
}

const app = await startApp({ home: makeHome('varnu-relay-bench-'), pathPrefix: [bin] });
const page = [];
const floor = [];
let lost = 0;
try {
  for (let i = 0; i < RUNS; i++) {
    const r = await app.execAsync(relayInPage, `bench-${i}`, work, LINES);
    if (r.errors || r.exitCode !== 0) throw new Error(`run ${i}: ${JSON.stringify(r)}`);
    lost += LINES - r.distinct;
    if (r.count !== LINES) console.log(`  run ${i}: ${r.count} stdout events for ${LINES} lines`);
    page.push(r.ms);
    floor.push(pipeFloor() * 1000);
    console.log(
      `  run ${i}: page ${r.ms.toFixed(0)} ms (spawn answered after ${r.spawnMs.toFixed(0)} ms), cat ${floor[i].toFixed(0)} ms`,
    );
  }
} finally {
  await app.stop();
  rmSync(work, { recursive: true, force: true });
}

const mp = median(page);
const mf = median(floor);
const mb = (bytes / 1e6).toFixed(1);
console.log(`relay of ${LINES} lines (${mb} MB) over ${RUNS} runs`);
console.log(`  into the page: median ${((LINES / mp) * 1000).toFixed(0)} lines/s (${mp.toFixed(0)} ms; lookup and spawn included)`);
console.log(`  cat | wc -l:   median ${((LINES / mf) * 1000).toFixed(0)} lines/s (${mf.toFixed(0)} ms)`);
console.log(`  lost lines: ${lost}`);
console.log(`  target >= 20000 lines/s: ${(LINES / mp) * 1000 >= 20000 ? 'met' : 'NOT met'}`);
process.exit(lost === 0 ? 0 : 1);

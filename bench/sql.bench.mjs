// One SQL select round trip from the page: 10,000 `plugin:sql|select` calls of a
// 10-row query through the real web view, each timed in the page, against the same
// query run in-process on the same file (better-sqlite3 from node: the floor).
//
// WebKit clamps performance.now() to a coarse step (1 ms here), so besides the
// per-call figures the page also times blocks of 10 consecutive calls, and the mean
// comes from the whole run; the report says which figure is exact to what.
//
// Env: VARNU_BINARY (default build/varnu), CALLS (default 10000).
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { makeHome, startApp } from '../tests/e2e/harness.mjs';

const CALLS = Number(process.env.CALLS ?? 10000);
const WARMUP = 500;
const BLOCK = 10;
const DB = 'sqlite:sql-bench.db';
const QUERY = 'SELECT id, name, value, created_at FROM items ORDER BY id LIMIT 10';

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
const ms = (x) => `${x.toFixed(3)} ms`;

function summary(samples) {
  const s = Float64Array.from(samples).sort();
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return { median: quantile(s, 0.5), p99: quantile(s, 0.99), max: s[s.length - 1], mean };
}

/** Runs in the page: fills the table, warms up, then times every call and every block. */
async function pageRun(db, query, calls, warmup, block) {
  const host = window.__VARNU_HOST__;
  const sql = (op, q, values = []) => host.invoke(`plugin:sql|${op}`, { db, query: q, values });
  await host.invoke('plugin:sql|load', { db });
  await sql('execute', 'DROP TABLE IF EXISTS items');
  await sql('execute', 'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, value REAL, created_at TEXT)');
  await sql('execute', 'BEGIN TRANSACTION');
  for (let i = 1; i <= 50; i++) {
    await sql('execute', 'INSERT INTO items (name, value, created_at) VALUES (?, ?, ?)', [
      `item ${i}`, i * 1.5, new Date(Date.UTC(2026, 0, i)).toISOString(),
    ]);
  }
  await sql('execute', 'COMMIT');
  const check = await sql('select', query);
  if (check.length !== 10) throw new Error(`expected 10 rows, got ${check.length}`);

  // The clock's step: the smallest non-zero difference between two readings.
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 1e6 && step === Infinity; i++) {
    const t = performance.now();
    if (t !== last) step = t - last;
    last = t;
  }
  for (let i = 0; i < warmup; i++) await sql('select', query);

  const perCall = new Float64Array(calls);
  const start = performance.now();
  for (let i = 0; i < calls; i++) {
    const t0 = performance.now();
    await sql('select', query);
    perCall[i] = performance.now() - t0;
  }
  const total = performance.now() - start;

  const blocks = new Float64Array(Math.floor(calls / block));
  for (let b = 0; b < blocks.length; b++) {
    const t0 = performance.now();
    for (let i = 0; i < block; i++) await sql('select', query);
    blocks[b] = (performance.now() - t0) / block;
  }

  // Bridge alone: a call the host refuses on its main thread, before any worker.
  const bridgeStart = performance.now();
  for (let i = 0; i < 2000; i++) await host.invoke('plugin:sql|select', { db: 'sqlite:not-loaded.db', query, values: [] }).catch(() => {});
  const bridge = (performance.now() - bridgeStart) / 2000;

  await host.invoke('plugin:sql|close', { db });
  return { step, total, perCall: Array.from(perCall), blocks: Array.from(blocks), bridge };
}

/** The same query in-process on the same file, prepared per call as the plugin does, and once. */
function floor(file, calls) {
  const require = createRequire(import.meta.url);
  const Database = require('better-sqlite3');
  const db = new Database(file, { readonly: true });
  const run = (fn) => {
    for (let i = 0; i < WARMUP; i++) fn();
    const out = new Float64Array(calls);
    for (let i = 0; i < calls; i++) {
      const t0 = process.hrtime.bigint();
      const rows = fn();
      out[i] = Number(process.hrtime.bigint() - t0) / 1e6;
      if (rows.length !== 10) throw new Error('floor query lost its rows');
    }
    return summary(out);
  };
  const perCall = run(() => db.prepare(QUERY).all());
  const stmt = db.prepare(QUERY);
  const prepared = run(() => stmt.all());
  db.close();
  return { perCall, prepared };
}

const app = await startApp({ home: makeHome('varnu-sql-bench-') });
let page;
try {
  page = await app.execAsync(pageRun, DB, QUERY, CALLS, WARMUP, BLOCK);
} finally {
  await app.stop();
}
const file = join(app.configDir, 'sql-bench.db');
const base = floor(file, CALLS);

const calls = summary(page.perCall);
const blocks = summary(page.blocks);
const mean = page.total / CALLS;
console.log(`SQL select round trip, ${CALLS} calls of a 10-row query (binary ${app.binary})`);
console.log(`  page clock step          ${ms(page.step)}`);
console.log(`  per call (clock step)    median ${ms(calls.median)}  p99 ${ms(calls.p99)}  max ${ms(calls.max)}`);
console.log(`  blocks of ${BLOCK} calls       median ${ms(blocks.median)}  p99 ${ms(blocks.p99)}  (per call)`);
console.log(`  whole run                mean ${ms(mean)}`);
console.log(`  bridge alone (refused)   mean ${ms(page.bridge)}`);
console.log(`  floor, prepared per call median ${ms(base.perCall.median)}  p99 ${ms(base.perCall.p99)}`);
console.log(`  floor, prepared once     median ${ms(base.prepared.median)}  p99 ${ms(base.prepared.p99)}`);
// With a coarse clock a per-call reading is within one step of the truth, so the
// p99 bound adds one step; the median estimate is the block median.
const step = page.step;
const medianEstimate = step > 0.05 ? blocks.median : calls.median;
const p99Bound = step > 0.05 ? calls.p99 + step : calls.p99;
const ok = medianEstimate <= 0.5 && p99Bound <= 2;
console.log(`  target median <= 0.5 ms: ${ms(medianEstimate)}; p99 <= 2 ms: ${step > 0.05 ? '< ' : ''}${ms(p99Bound)}` +
  ` -> ${ok ? 'met' : 'MISSED'}`);
// The harness's own Xvfb keeps the event loop alive; exiting ends it.
process.exit(0);

// Cold start to the projects page showing its list (empty database, then 100 projects),
// against MiniBrowser opening a local copy of the same entry page; and the resident memory
// of the host with its web processes, idle on the projects page.
//
// Both programs are launched by WebKitWebDriver; the time runs from the session request to
// the page's own mark: the projects page marks "varnu:projects-shown" once its loaded list is
// drawn; MiniBrowser's page gives its first contentful paint (else its load event).
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execSync, spawn } from 'node:child_process';
import { makeHome, repoRoot, sqlite, startApp } from '../tests/e2e/harness.mjs';

const RUNS = Math.max(10, Number(process.env.RUNS ?? 10));
const MARK = 'varnu:projects-shown';
const miniBrowser = join(
  execSync('pkg-config --variable=libdir webkit2gtk-4.1').toString().trim(),
  'webkit2gtk-4.1/MiniBrowser',
);
const entryCopy = mkdtempSync(join(tmpdir(), 'varnu-entry-'));
cpSync(join(repoRoot, 'dist/varnu'), entryCopy, { recursive: true });


const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const CLK_TCK = Number(execSync('getconf CLK_TCK').toString().trim());
// The boot time of /proc/stat has whole seconds only: calibrate it on short children of our own.
const BOOT_MS = (() => {
  const offsets = [];
  for (let i = 0; i < 20; i++) {
    const before = Date.now();
    const child = spawn('sleep', ['0.05']);
    const stat = readFileSync(`/proc/${child.pid}/stat`, 'utf8');
    const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
    offsets.push(before - (ticks / CLK_TCK) * 1000);
  }
  return median(offsets);
})();

/** Wall-clock start of a process (to the clock tick, 10 ms here). */
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return BOOT_MS + (Number(fields[19]) / CLK_TCK) * 1000;
}

/** Sums of VmRSS and of Pss (kB) over a process and all its descendants. */
function treeRssKb(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  let total = 0;
  let pss = 0;
  const names = [];
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      total += rss;
      pss += Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      names.push(`${/Name:\s+(\S+)/.exec(status)?.[1]}=${Math.round(rss / 1024)}MB`);
    } catch {
      // gone
    }
    stack.push(...(children.get(pid) ?? []));
  }
  return { total, pss, names };
}

/** A home whose database is migrated, with `count` registered projects whose folders exist. */
async function prepareHome(count) {
  const home = makeHome('varnu-bench-');
  const app = await startApp({ home });
  await app.waitUntil(`() => performance.getEntriesByName('${MARK}').length > 0`, { timeout: 30000 });
  const db = join(app.configDir, 'varnu.db');
  await app.stop();
  const values = [];
  for (let i = 0; i < count; i++) {
    const folder = join(home, 'projects', `project-${String(i).padStart(3, '0')}`);
    mkdirSync(folder, { recursive: true });
    const created = new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString();
    values.push(`('${crypto.randomUUID()}', 'project-${i}', '${folder}', '${created}', NULL)`);
  }
  if (values.length) sqlite(db, `INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES ${values.join(',')}`);
  return home;
}

async function measureVarnu(home, expectedCards, withMemory) {
  const app = await startApp({ home });
  try {
    const at = await app.waitUntil(
      `() => { const m = performance.getEntriesByName('${MARK}')[0]; return m ? performance.timeOrigin + m.startTime : 0; }`,
      { timeout: 30000, interval: 20 },
    );
    const fromProcess = at - processStartMs(app.hostPid());
    const cards = await app.exec(() => document.querySelectorAll('app-project-card').length);
    if (cards !== expectedCards) throw new Error(`expected ${expectedCards} cards, saw ${cards}`);
    let rss = null;
    if (withMemory) {
      await new Promise((r) => setTimeout(r, 3000));
      rss = treeRssKb(app.hostPid());
    }
    return { ms: at - app.startedAt, fromProcess, rss };
  } finally {
    await app.stop();
  }
}

async function measureMiniBrowser(withMemory) {
  const app = await startApp({ binary: miniBrowser, waitForHost: false });
  try {
    const pid = app.hostPid();
    await app.client.navigateTo(`file://${entryCopy}/index.html`);
    const at = await app.waitUntil(
      `() => {
        if (document.readyState !== 'complete') return 0;
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        const nav = performance.getEntriesByType('navigation')[0];
        const rel = fcp ? fcp.startTime : nav && nav.loadEventEnd;
        return rel ? performance.timeOrigin + rel : 0;
      }`,
      { timeout: 30000, interval: 20 },
    );
    let rss = null;
    if (withMemory) {
      await new Promise((r) => setTimeout(r, 3000));
      rss = treeRssKb(pid);
    }
    return { ms: at - app.startedAt, fromProcess: at - processStartMs(pid), rss };
  } finally {
    await app.stop();
  }
}

const cases = [
  { label: 'empty database', count: 0 },
  { label: '100 projects', count: 100 },
];
for (const c of cases) c.home = await prepareHome(c.count);

const results = cases.map(() => []);
const fromProc = cases.map(() => []);
const rssRuns = cases.map(() => []);
const floor = [];
const floorProc = [];
const floorRss = [];
for (let i = 0; i < RUNS; i++) {
  for (const [k, c] of cases.entries()) {
    const r = await measureVarnu(c.home, c.count, i < 3);
    results[k].push(r.ms);
    fromProc[k].push(r.fromProcess);
    if (r.rss) rssRuns[k].push(r.rss);
  }
  const m = await measureMiniBrowser(i < 3);
  floor.push(m.ms);
  floorProc.push(m.fromProcess);
  if (m.rss) floorRss.push(m.rss);
}
const list = (xs) => xs.map((x) => x.toFixed(0)).join(' ');

const mf = median(floor);
const mfp = median(floorProc);
console.log(`start-up to the projects page showing its list, ${RUNS} runs each (medians; ratio to MiniBrowser)`);
console.log('  from the WebDriver session request:');
console.log(`    MiniBrowser, first paint of a copy of dist/varnu/index.html: ${mf.toFixed(0)} ms  [${list(floor)}]`);
for (const [k, c] of cases.entries()) {
  const m = median(results[k]);
  console.log(`    varnu, ${c.label}: ${m.toFixed(0)} ms, ratio ${(m / mf).toFixed(2)}  [${list(results[k])}]`);
}
console.log('  from the start of the program\'s own process:');
console.log(`    MiniBrowser: ${mfp.toFixed(0)} ms  [${list(floorProc)}]`);
for (const [k, c] of cases.entries()) {
  const m = median(fromProc[k]);
  console.log(`    varnu, ${c.label}: ${m.toFixed(0)} ms, ratio ${(m / mfp).toFixed(2)}  [${list(fromProc[k])}]`);
}
const mem = (runs) =>
  `RSS ${median(runs.map((r) => r.total / 1024)).toFixed(1)} MB, PSS ${median(runs.map((r) => r.pss / 1024)).toFixed(1)} MB  (${runs[0]?.names.join(', ')})`;
console.log('memory of the process tree, idle 3 s on the page (median of 3)');
console.log(`  MiniBrowser: ${mem(floorRss)}`);
for (const [k, c] of cases.entries()) console.log(`  varnu, ${c.label}: ${mem(rssRuns[k])}`);
process.exit(0);

// Claude runs through the real host with the fake claude first on PATH: the relayed
// lines parse into the events the interface works with, and a stopped run leaves no process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import ts from 'typescript';
import { startApp, makeHome, fakeClaudeDir, repoRoot } from '../harness.mjs';

let app;
let parseStreamLine;
let work;
const logFile = () => join(work, 'fake-claude.log');

before(async () => {
  // The parser as the interface ships it, transpiled alone (it imports types only).
  work = mkdtempSync(join(tmpdir(), 'varnu-claude-e2e-'));
  const source = readFileSync(join(repoRoot, 'ui/claude/stream-parser.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  writeFileSync(join(work, 'stream-parser.mjs'), outputText);
  ({ parseStreamLine } = await import(pathToFileURL(join(work, 'stream-parser.mjs')).href));
  mkdirSync(join(work, 'project'));
  app = await startApp({
    home: makeHome('varnu-claude-'),
    pathPrefix: [fakeClaudeDir],
    env: { FAKE_CLAUDE_LOG: logFile() },
  });
});

after(async () => {
  await app?.stop();
  rmSync(work, { recursive: true, force: true });
});

// In the page: listen, spawn, and gather this session's events until its exit or error.
async function runInPage(sessionId, args, cwd) {
  const host = window.__VARNU_HOST__;
  const events = [];
  let settle;
  const ended = new Promise((resolve) => (settle = resolve));
  const unlisten = await host.listen('claude-stream-event', (p) => {
    if (p.session_id !== sessionId) return;
    events.push(p);
    if (p.event_type === 'exit') settle();
  });
  try {
    await host.invoke('spawn_claude_cli', { payload: { session_id: sessionId, args, cwd } });
  } catch (e) {
    unlisten();
    return { rejected: String(e), events };
  }
  await ended;
  unlisten();
  return { events };
}

const argsFor = (prompt, cwd) => [
  '-p',
  prompt,
  '--add-dir',
  cwd,
  '--append-system-prompt',
  `Tu travailles sur le projet situé dans: ${cwd}. \n  Toutes tes analyses et modifications doivent concerner ce projet.`,
  '--output-format',
  'stream-json',
  '--verbose',
  '--dangerously-skip-permissions',
];

const runs = () =>
  (existsSync(logFile()) ? readFileSync(logFile(), 'utf8') : '')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));

/** The fake claude's record of the last run with this prompt, once it has written it. */
async function recordOf(prompt) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const run = runs().filter((r) => r.argv[1] === prompt).at(-1);
    if (run || Date.now() > deadline) return run;
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Live processes whose command line holds this text. */
function processesWith(text) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmdline.includes(text) && alive(Number(entry))) found.push(Number(entry));
    } catch {
      // ended while we looked
    }
  }
  return found;
}

function alive(pid) {
  const status = `/proc/${pid}/status`;
  if (!existsSync(status)) return false;
  // A zombie has ended; only its parent has not collected it yet.
  return !/^State:\s+Z/m.test(readFileSync(status, 'utf8'));
}

test('a run yields its parsed events in order, then the result, then its exit', async () => {
  const cwd = join(work, 'project');
  const id = 'e2e-' + Date.now();
  const args = argsFor('Look around [fake-claude:tool-use]', cwd);
  const { events, rejected } = await app.execAsync(runInPage, id, args, cwd);
  assert.equal(rejected, undefined);

  const stdout = events.filter((e) => e.event_type === 'stdout').map((e) => parseStreamLine(e.data));
  assert.deepEqual(
    stdout.map((e) => e.type),
    ['system', 'assistant', 'user', 'assistant', 'user', 'assistant', 'user', 'assistant', 'result'],
  );
  assert.equal(stdout[0].cwd, cwd);
  assert.equal(stdout[1].message.content[1].name, 'Bash');
  assert.equal(stdout[6].message.content[0].is_error, true);
  assert.deepEqual(
    { subtype: stdout.at(-1).subtype, result: stdout.at(-1).result, is_error: stdout.at(-1).is_error },
    { subtype: 'success', result: 'Done.', is_error: false },
  );
  const last = events.at(-1);
  assert.equal(last.event_type, 'exit');
  assert.equal(last.exit_code, 0);

  const run = await recordOf(args[1]);
  assert.deepEqual(run.argv, args);
  assert.equal(run.cwd, cwd);
});

test('failing runs end as the host reports them', async (t) => {
  const cwd = join(work, 'project');
  const cases = [
    // scenario, stdout event kinds after parsing, last payload
    ['no-result-exit1', ['system', 'assistant'], { event_type: 'exit', exit_code: 1 }],
    ['signal', ['system', 'assistant'], { event_type: 'exit', exit_code: null }],
    ['noise', ['parse_error', 'system', 'stream_event', 'parse_error', 'parse_error', 'assistant', 'result'], { event_type: 'exit', exit_code: 0 }],
  ];
  for (const [scenario, kinds, end] of cases) {
    await t.test(scenario, async () => {
      const id = `e2e-${scenario}-${Date.now()}`;
      const { events } = await app.execAsync(runInPage, id, argsFor(`[fake-claude:${scenario}]`, cwd), cwd);
      const parsed = events
        .filter((e) => e.event_type === 'stdout' && e.data.trim() !== '')
        .map((e) => parseStreamLine(e.data).type);
      assert.deepEqual(parsed, kinds);
      assert.deepEqual({ event_type: events.at(-1).event_type, exit_code: events.at(-1).exit_code }, end);
    });
  }
});

test('a line that is not UTF-8 ends the reading with a read error', async () => {
  const cwd = join(work, 'project');
  const id = 'e2e-utf8-' + Date.now();
  const { events } = await app.execAsync(runInPage, id, argsFor('[fake-claude:invalid-utf8]', cwd), cwd);
  const kinds = events.map((e) => e.event_type);
  assert.deepEqual(kinds, ['stdout', 'error', 'exit']);
  assert.match(events[1].data, /^Read error: /);
});

test('a run stopped mid-way leaves no process, and sends no exit', async () => {
  const cwd = join(work, 'project');
  const id = 'e2e-hang-' + Date.now();
  const started = await app.execAsync(
    async (sessionId, args, dir) => {
      const host = window.__VARNU_HOST__;
      window.__hangEvents = [];
      let seen;
      const first = new Promise((resolve) => (seen = resolve));
      window.__hangUnlisten = await host.listen('claude-stream-event', (p) => {
        if (p.session_id !== sessionId) return;
        window.__hangEvents.push(p);
        if (p.event_type === 'stdout') seen(p.data);
      });
      await host.invoke('spawn_claude_cli', { payload: { session_id: sessionId, args, cwd: dir } });
      return first;
    },
    id,
    argsFor(`[fake-claude:hang] ${id}`, cwd),
    cwd,
  );
  const pid = parseStreamLine(started).fake_pid ?? JSON.parse(started).fake_pid;
  assert.ok(alive(pid), 'the fake claude runs');

  await app.execAsync((sessionId) => window.__VARNU_HOST__.invoke('kill_claude_cli', { sessionId }), id);
  const deadline = Date.now() + 10000;
  while (alive(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.equal(alive(pid), false, 'the killed run is gone');

  // A later run's exit comes after anything the killed run could still send.
  const next = 'e2e-after-' + Date.now();
  await app.execAsync(runInPage, next, argsFor('[fake-claude:success]', cwd), cwd);
  const events = await app.exec(() => {
    window.__hangUnlisten();
    return window.__hangEvents.map((e) => e.event_type);
  });
  assert.equal(events.includes('exit'), false);
});

test('a kill sent before the spawn has answered, repeated once it answers, stops the run', async () => {
  const cwd = join(work, 'project');
  const id = 'e2e-early-' + Date.now();
  const args = argsFor(`[fake-claude:hang] ${id}`, cwd);
  await app.execAsync(
    async (sessionId, a, dir) => {
      const host = window.__VARNU_HOST__;
      const spawned = host.invoke('spawn_claude_cli', { payload: { session_id: sessionId, args: a, cwd: dir } });
      // The teardown of a subscriber that left at once: the host has nothing registered yet.
      await host.invoke('kill_claude_cli', { sessionId });
      await spawned;
      // What the run service does when the spawn answers after its teardown.
      await host.invoke('kill_claude_cli', { sessionId });
    },
    id,
    args,
    cwd,
  );
  // The process may be stopped before it writes its record: look for it by its prompt.
  const deadline = Date.now() + 10000;
  while (processesWith(id).length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(processesWith(id), []);
});

test('a missing working folder is refused with the host text', async () => {
  const missing = join(work, 'no-such-folder');
  const { rejected } = await app.execAsync(runInPage, 'e2e-missing-' + Date.now(), argsFor('x', missing), missing);
  assert.match(rejected, /^Failed to spawn claude: /);
});

test('the named programs of the installation check reach the tool on PATH and in ~/.local/bin', async () => {
  const probe = (program) =>
    app.execAsync(async (name) => {
      try {
        const r = await window.__VARNU_HOST__.invoke('plugin:shell|execute', { program: name, args: ['--version'] });
        return { code: r.code, stdout: r.stdout };
      } catch (e) {
        return { rejected: String(e) };
      }
    }, program);
  assert.deepEqual(await probe('claude'), { code: 0, stdout: '2.0.0-fake (Claude Code)\n' });
  const before = await probe('claude-local-bin');
  assert.ok(before.rejected, 'nothing in ~/.local/bin yet');
  mkdirSync(join(app.home, '.local/bin'), { recursive: true });
  copyFileSync(join(fakeClaudeDir, 'claude'), join(app.home, '.local/bin/claude'));
  chmodSync(join(app.home, '.local/bin/claude'), 0o755);
  assert.deepEqual(await probe('claude-local-bin'), { code: 0, stdout: '2.0.0-fake (Claude Code)\n' });
});

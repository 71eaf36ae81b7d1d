// The host's own commands as the page calls them: the event payload's key order,
// argument and path refusals, and calls from a page that is not the application's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, makeHome } from '../harness.mjs';

let app;
let work;
const marker = () => join(work, 'claude-ran');

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'varnu-host-commands-'));
  mkdirSync(join(work, 'bin'));
  mkdirSync(join(work, 'project'));
  writeFileSync(join(work, 'file.txt'), 'x');
  // Records every start, "--version" included.
  const claude = join(work, 'bin', 'claude');
  writeFileSync(
    claude,
    `#!/bin/sh\necho "$*" >> '${marker()}'\nif [ "$1" = "--version" ]; then exit 0; fi\nprintf 'one\\r\\ntwo'\nexit 7\n`,
  );
  chmodSync(claude, 0o755);
  app = await startApp({ home: makeHome('varnu-host-commands-'), pathPrefix: [join(work, 'bin')] });
});

after(async () => {
  await app?.stop();
  rmSync(work, { recursive: true, force: true });
});

const invoke = (name, args) =>
  app.execAsync(
    (n, a) => window.__VARNU_HOST__.invoke(n, a).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e })),
    name,
    args,
  );

test('a run reaches the page with its payload keys in order', async () => {
  const cwd = join(work, 'project');
  const events = await app.execAsync(
    async (id, dir) => {
      const host = window.__VARNU_HOST__;
      const got = [];
      let done;
      const ended = new Promise((r) => (done = r));
      const unlisten = await host.listen('claude-stream-event', (p) => {
        if (p.session_id !== id) return;
        got.push({ keys: Object.keys(p), ...p });
        if (p.event_type === 'exit') done();
      });
      await host.invoke('spawn_claude_cli', { payload: [id, ['-p', 'hi'], dir] });
      await ended;
      await unlisten();
      return got;
    },
    'keys-' + Date.now(),
    cwd,
  );
  assert.deepEqual(
    events.map((e) => [e.event_type, e.data, e.exit_code]),
    [
      ['stdout', 'one', null],
      ['stdout', 'two', null],
      ['exit', '', 7],
    ],
  );
  for (const e of events) assert.deepEqual(e.keys, ['session_id', 'event_type', 'data', 'exit_code']);
});

test('bad arguments, unknown commands and bad paths are refused with clear texts', async () => {
  const cases = [
    ['kill_claude_cli', { session_id: 'x' }, 'invalid args `sessionId` for command `kill_claude_cli`: missing required key sessionId'],
    ['spawn_claude_cli', { payload: { session_id: 'x', args: [] } }, 'invalid args `payload` for command `spawn_claude_cli`: missing field `cwd`'],
    ['spawn_claude_cli', { payload: { session_id: 'x', args: [], cwd: join(work, 'nowhere') } }, 'Failed to spawn claude: No such file or directory'],
    ['grant_folder_access', { path: join(work, 'file.txt') }, 'Invalid directory path'],
    ['grant_folder_access', { path: join(work, 'missing') }, 'Invalid directory path'],
    ['grant_folder_access', { path: 42 }, 'invalid args `path` for command `grant_folder_access`: invalid type: number, expected a string'],
    ['no_such_command', {}, 'command no_such_command not found'],
  ];
  for (const [name, args, error] of cases) {
    assert.deepEqual(await invoke(name, args), { ok: false, e: error }, `${name} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(await invoke('kill_claude_cli', { sessionId: 'never-started' }), { ok: true, v: null });
});

test('a page that is not the application`s own cannot call the host', async () => {
  rmSync(marker(), { force: true });
  await app.client.navigateTo('about:blank');
  const answers = await app.execAsync(async (dir) => {
    const post = (command, args) =>
      window.webkit.messageHandlers.varnu.postMessage(JSON.stringify({ command, args })).then((r) => JSON.parse(r));
    return [
      await post('spawn_claude_cli', { payload: ['foreign', [], dir] }),
      await post('kill_claude_cli', { sessionId: 'foreign' }),
      await post('grant_folder_access', { path: dir }),
      await post('plugin:fs|read_text_file', { path: '/etc/hostname' }),
    ];
  }, join(work, 'project'));
  for (const a of answers) {
    assert.deepEqual(a, { ok: false, error: "calls are accepted only from the application's own pages" });
  }
  assert.equal(existsSync(marker()), false, 'the tool was started for a foreign page');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startApp } from '../harness.mjs';

async function withRunningApp(fn) {
  const app = await startApp();
  try {
    await fn(app);
  } finally {
    await app.stop();
  }
}

// The page's call may never be answered when the window goes first.
const fireAndForget = (name) =>
  `() => { setTimeout(() => window.__VARNU_HOST__.invoke(${JSON.stringify(name)}, { label: 'main' }).catch(() => {}), 100); return true; }`;

test('a close request without a listener ends the program', async () => {
  await withRunningApp(async (app) => {
    assert.ok(app.hostPid());
    await app.exec(fireAndForget('plugin:window|close'));
    assert.equal(await app.waitHostExit(), true);
  });
});

test('a listened close request is held back until the page destroys the window', async () => {
  await withRunningApp(async (app) => {
    await app.execAsync(async () => {
      window.__closeRequests = [];
      await window.__VARNU_HOST__.listen('window-close-requested', (p) => window.__closeRequests.push(p));
    });
    await app.exec(fireAndForget('plugin:window|close'));
    await app.waitUntil(() => window.__closeRequests.length === 1);
    assert.deepEqual(await app.exec(() => window.__closeRequests), [{ label: 'main' }]);
    assert.ok(app.hostPid(), 'the window stays while the page holds it');
    await app.exec(fireAndForget('plugin:window|destroy'));
    assert.equal(await app.waitHostExit(), true);
  });
});

test('Ctrl+Q quits at once, without a close request', async () => {
  await withRunningApp(async (app) => {
    await app.execAsync(async () => {
      await window.__VARNU_HOST__.listen('window-close-requested', () => {});
    });
    const env = { ...process.env, DISPLAY: app.display };
    const win = spawnSync('xdotool', ['search', '--sync', '--name', '^Varnu$'], { env, encoding: 'utf8' });
    const id = win.stdout.trim().split('\n')[0];
    assert.ok(id, 'the window is found');
    spawnSync('xdotool', ['windowfocus', '--sync', id], { env });
    spawnSync('xdotool', ['key', 'ctrl+q'], { env });
    assert.equal(await app.waitHostExit(), true);
  });
});

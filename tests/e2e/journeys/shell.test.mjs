import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from '../harness.mjs';

test('the window shows the entry page with the host object in place', async () => {
  await withApp({}, 'shell', async (app) => {
    assert.equal(await app.client.getTitle(), 'Varnu');
    const page = await app.exec(() => ({
      origin: location.protocol + '//' + location.host,
      root: !!document.querySelector('app-root'),
      host: typeof window.__VARNU_HOST__?.invoke,
      locked: Object.getOwnPropertyDescriptor(window, '__VARNU_HOST__')?.configurable,
      secure: window.isSecureContext,
    }));
    assert.deepEqual(page, {
      origin: 'varnu://localhost',
      root: true,
      host: 'function',
      locked: false,
      secure: true,
    });
    const size = await app.exec(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(size, [1400, 900]);
  });
});

test('unknown paths are answered with the entry page, translation tables as JSON', async () => {
  await withApp({}, 'shell-assets', async (app) => {
    const answers = await app.execAsync(async () => {
      const get = async (p) => {
        const r = await fetch(p);
        return { status: r.status, type: r.headers.get('content-type'), text: (await r.text()).slice(0, 15) };
      };
      return {
        route: await get('/projects/x/board'),
        missing: await get('/assets/i18n/de.json'),
        query: await get('/index.html?x=1#y'),
      };
    });
    for (const key of ['route', 'missing', 'query']) {
      assert.equal(answers[key].status, 200, key);
      assert.match(answers[key].type, /^text\/html/, key);
      assert.equal(answers[key].text.toLowerCase(), '<!doctype html>', key);
    }
  });
});

test('calls of unknown commands and refused operations reject with their texts', async () => {
  await withApp({}, 'shell-calls', async (app) => {
    const r = await app.execAsync(async () => {
      const out = [];
      for (const [name, args] of [
        ['no_such_command', {}],
        ['plugin:fs|size', { path: '/' }],
      ]) {
        try {
          await window.__VARNU_HOST__.invoke(name, args);
          out.push('resolved');
        } catch (e) {
          out.push(e);
        }
      }
      return out;
    });
    assert.deepEqual(r, ['command no_such_command not found', 'Command plugin:fs|size not allowed by ACL']);
  });
});

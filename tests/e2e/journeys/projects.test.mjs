// Projects: registration through the native folder picker, the refusals the user sees,
// opening, deletion, and projects whose folder vanished between two starts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { makeHome, sqlite, startApp } from '../harness.mjs';

const PICKER_TITLE = 'Sélectionner un dossier projet';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const q = (s) => `'${String(s).replaceAll("'", "''")}'`;

function xdotool(display, ...args) {
  return spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 20000 });
}

/** Waits for the GTK folder chooser, types the path into its location bar and confirms. */
async function pickFolder(app, folder) {
  const deadline = Date.now() + 15000;
  let id = '';
  while (!id) {
    const r = xdotool(app.display, 'search', '--onlyvisible', '--name', PICKER_TITLE);
    id = r.status === 0 ? r.stdout.trim().split('\n').pop() : '';
    if (!id) {
      if (Date.now() > deadline) throw new Error('the folder picker did not open');
      await sleep(100);
    }
  }
  await sleep(300);
  xdotool(app.display, 'windowfocus', '--sync', id);
  // The chooser may open on its Recent view, whose location bar ignores a typed folder: go home first.
  xdotool(app.display, 'key', '--clearmodifiers', 'alt+Home');
  await sleep(300);
  xdotool(app.display, 'key', '--clearmodifiers', 'ctrl+l');
  await sleep(200);
  xdotool(app.display, 'type', '--delay', '10', folder);
  await sleep(200);
  xdotool(app.display, 'key', 'Return');
  // The chooser closes once it has taken the folder.
  const closing = Date.now() + 10000;
  while (xdotool(app.display, 'search', '--onlyvisible', '--name', PICKER_TITLE).stdout.trim()) {
    if (Date.now() > closing) throw new Error('the folder picker did not close');
    await sleep(100);
  }
}

const db = (app) => join(app.configDir, 'varnu.db');
const rows = (app) =>
  sqlite(db(app), 'SELECT name, path, last_opened_at IS NOT NULL FROM projects ORDER BY path')
    .split('\n')
    .filter(Boolean);
const probes = (folder) => readdirSync(folder).filter((f) => f.startsWith('.varnu-test-'));
const pathname = (app) => app.exec(() => location.pathname);
const cardNames = (app) =>
  app.exec(() => [...document.querySelectorAll('app-project-card')].map((c) => c.querySelector('.project-card__name')?.textContent.trim()));

async function showProjects(app) {
  await app.exec(() => {
    if (location.pathname !== '/projects') history.pushState(null, '', '/projects');
    window.dispatchEvent(new PopStateEvent('popstate', { state: null }));
  });
  await app.waitUntil(() => location.pathname === '/projects' && !!document.querySelector('app-projects'));
  await app.waitUntil(
    () => !!document.querySelector('app-projects [data-testid="projects-empty"], app-projects [data-testid="projects-grid"]'),
  );
}

async function pressCreate(app) {
  await app.exec(() => {
    const button =
      document.querySelector('app-projects lib-add-card button') ?? document.querySelector('app-projects lib-button button');
    button.click();
  });
}

async function register(app, folder) {
  await pressCreate(app);
  await pickFolder(app, folder);
}

async function startInEnglish(home) {
  const app = await startApp({ home });
  await app.waitFor('app-projects');
  sqlite(join(app.configDir, 'varnu.db'), "UPDATE preferences SET value = 'en' WHERE key = 'language'");
  await app.exec(() => location.reload());
  await app.waitUntil(() => document.readyState === 'complete' && !!document.querySelector('app-projects'));
  await app.waitUntil(() => document.documentElement.lang === 'en' || document.body.textContent.includes('No projects'), {
    message: 'the page did not switch to English',
  });
  return app;
}

test('register, refuse a duplicate and an outside folder, open, delete, hide a vanished folder', async () => {
  const home = makeHome('varnu-projects-');
  const shop = join(home, 'work', 'shop');
  const blog = join(home, 'work', 'blog');
  const outside = join(dirname(home), 'outside');
  for (const f of [shop, blog, outside]) mkdirSync(f, { recursive: true });

  let app = await startInEnglish(home);
  try {
    await app.waitFor('app-projects [data-testid="projects-empty"]');

    // A folder inside the home folder: stored under its name, straight to its board, no probe left.
    await register(app, shop);
    await app.waitUntil(() => /^\/projects\/[0-9a-f-]{36}\/board$/.test(location.pathname), {
      message: 'registration did not lead to the board',
    });
    const shopId = (await pathname(app)).split('/')[2];
    assert.deepEqual(rows(app), [`shop|${shop}|0`]);
    assert.equal(sqlite(db(app), `SELECT id FROM projects WHERE path = ${q(shop)}`), shopId);
    assert.deepEqual(probes(shop), []);

    await showProjects(app);
    assert.deepEqual(await cardNames(app), ['shop']);

    // The same folder again: refused with its message, nothing added.
    await register(app, shop);
    await app.waitUntil(
      () => document.querySelector('lib-toast-container')?.textContent.includes('This folder is already associated with a project'),
      { message: 'no duplicate toast' },
    );
    assert.equal(await pathname(app), '/projects');
    assert.deepEqual(await cardNames(app), ['shop']);
    assert.equal(rows(app).length, 1);

    // A folder outside the home folder: the picker grants it, but not its dot-named probe file.
    await register(app, outside);
    await app.waitUntil(
      () => document.querySelector('lib-toast-container')?.textContent.includes('You do not have write permissions on this folder'),
      { message: 'no write-permission toast for the folder outside home' },
    );
    assert.equal(await pathname(app), '/projects');
    assert.deepEqual(probes(outside), []);
    assert.equal(rows(app).length, 1);

    // Opening records the time and leads to the board.
    await app.exec(() => document.querySelector('app-project-card [role="button"]').click());
    await app.waitUntil(`() => location.pathname === '/projects/${shopId}/board'`);
    assert.deepEqual(rows(app), [`shop|${shop}|1`]);

    // Deleting asks first; refusing keeps the card, confirming removes card and row.
    await showProjects(app);
    const deleteAndAnswer = async (answer) => {
      await app.exec(() => document.querySelector('app-project-card lib-icon-button button').click());
      await app.waitFor('lib-confirm-dialog [role="dialog"]');
      const message = await app.exec(() => document.querySelector('#confirm-dialog-message').textContent.trim());
      assert.equal(message, 'Are you sure you want to delete "shop"? The folder will not be deleted.');
      await app.exec((label) => {
        const buttons = [...document.querySelectorAll('lib-confirm-dialog [role="dialog"] button')];
        buttons.find((b) => b.textContent.trim() === label).click();
      }, answer);
      await app.waitUntil(() => !document.querySelector('lib-confirm-dialog [role="dialog"]'));
    };
    await deleteAndAnswer('Cancel');
    assert.deepEqual(await cardNames(app), ['shop']);
    await deleteAndAnswer('Delete');
    await app.waitFor('app-projects [data-testid="projects-empty"]');
    assert.deepEqual(rows(app), []);

    // Two projects, then one folder vanishes while the program is closed.
    await register(app, shop);
    await app.waitUntil(() => location.pathname.endsWith('/board'));
    await showProjects(app);
    await register(app, blog);
    await app.waitUntil(() => location.pathname.endsWith('/board'));
    assert.equal(rows(app).length, 2);
  } finally {
    await app.stop();
  }

  rmSync(blog, { recursive: true, force: true });
  app = await startApp({ home });
  try {
    await app.waitFor('app-projects [data-testid="projects-grid"]');
    await app.waitUntil(() => document.querySelectorAll('app-project-card').length > 0);
    assert.deepEqual(await cardNames(app), ['shop']);
    // The row stays: the project comes back once its folder exists again.
    assert.equal(rows(app).length, 2);
  } finally {
    await app.stop();
  }
});

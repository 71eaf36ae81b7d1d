// Preferences: a fresh start in French with the system theme, English and dark chosen in the
// header and kept across a restart in the database, and an address that matches no route.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { makeHome, sqlite, withApp } from '../harness.mjs';

/** What the header and the root element show, read in the page. */
const headerState = () => {
  const link = document.querySelector('lib-header a.header__link');
  const groups = [...document.querySelectorAll('lib-header [role="radiogroup"]')];
  const checked = (group) =>
    group ? [...group.querySelectorAll('[aria-checked="true"]')].map((b) => b.getAttribute('aria-label')) : null;
  return {
    path: location.pathname,
    brand: document.querySelector('lib-header .header__brand')?.textContent,
    link: link?.textContent.trim(),
    linkActive: link?.classList.contains('header__link--active'),
    theme: checked(groups[0]),
    language: checked(groups[1]),
    dark: document.documentElement.classList.contains('dark'),
    lang: document.documentElement.lang,
  };
};

const press = (label) => `() => {
  const button = document.querySelector('lib-header [role="radio"][aria-label=${JSON.stringify(label)}]');
  if (!button) return false;
  button.click();
  return true;
}`;

const linkReads = (text) => `() => document.querySelector('lib-header a.header__link')?.textContent.trim() === ${JSON.stringify(text)}`;

/** Screenshots show the last painted frame: let the page paint what it now holds first. */
async function shoot(app, name) {
  await app.execAsync(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)))),
  );
  return app.screenshot(name);
}

const storedPreferences = (app) =>
  sqlite(join(app.configDir, 'varnu.db'), 'SELECT key, value FROM preferences ORDER BY key');

/** The save runs in the background after the click; poll the database file for it. */
async function waitForRows(app, expected) {
  const deadline = Date.now() + 10000;
  while (storedPreferences(app) !== expected && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(storedPreferences(app), expected);
}

test('the choice of English and dark applies at once and survives a restart', async () => {
  const home = makeHome();

  await withApp({ home }, 'preferences-first-start', async (app) => {
    await app.waitFor('app-projects');
    await app.waitUntil(linkReads('Projets'));
    assert.deepEqual(await app.exec(headerState), {
      path: '/projects',
      brand: 'Varnu',
      link: 'Projets',
      linkActive: true,
      theme: ['Système'],
      language: ['FR'],
      dark: false,
      lang: 'en',
    });
    assert.equal(storedPreferences(app), 'language|fr\ntheme|system');
    await shoot(app, 'preferences-root-light');

    assert.equal(await app.exec(press('EN')), true);
    await app.waitUntil(linkReads('Projects'));
    assert.equal(await app.exec(press('Dark')), true);
    await app.waitUntil(() => document.documentElement.classList.contains('dark'));
    const after = await app.exec(headerState);
    assert.deepEqual(
      [after.link, after.theme, after.language, after.dark, after.lang],
      ['Projects', ['Dark'], ['EN'], true, 'en'],
    );
    await waitForRows(app, 'language|en\ntheme|dark');
    await shoot(app, 'preferences-root-dark');
  });

  await withApp({ home }, 'preferences-restart', async (app) => {
    await app.waitFor('app-projects');
    await app.waitUntil(
      () =>
        document.documentElement.classList.contains('dark') &&
        document.querySelector('lib-header a.header__link')?.textContent.trim() === 'Projects',
    );
    const state = await app.exec(headerState);
    assert.deepEqual([state.path, state.theme, state.language, state.dark], ['/projects', ['Dark'], ['EN'], true]);
    // Inside the host the preferences live in the database; local storage stays untouched.
    assert.equal(await app.exec(() => localStorage.getItem('user-preferences')), null);
  });
});

test('an address that matches no route leaves the page area empty', async () => {
  await withApp({}, 'preferences-unknown-route', async (app) => {
    await app.waitFor('app-projects');
    await app.exec(() => {
      window.__beforeReload = true;
      location.assign('/no/such/page');
      return true;
    });
    // A new page: the marker is gone and the header is drawn again.
    await app.waitUntil(() => !window.__beforeReload && !!document.querySelector('lib-header .header__brand'));
    await app.waitUntil(linkReads('Projets'));
    const area = await app.exec(() =>
      [...document.querySelector('main.app-main').children].map((c) => c.tagName.toLowerCase()),
    );
    assert.deepEqual(area, ['router-outlet']);
    // The router refused the address and put the root address back without opening any page.
    assert.equal(await app.exec(() => location.pathname), '/');
    await shoot(app, 'preferences-unknown-route');
  });
});

test('on a dark system the system theme starts dark, and light overrides it until system is chosen again', async () => {
  // GTK's dark variant is what the web view reports as the system appearance.
  await withApp({ env: { GTK_THEME: 'Adwaita:dark' } }, 'preferences-dark-system', async (app) => {
    await app.waitFor('app-projects');
    await app.waitUntil(linkReads('Projets'));
    const state = await app.exec(headerState);
    assert.deepEqual([state.theme, state.dark], [['Système'], true]);

    assert.equal(await app.exec(press('Clair')), true);
    await app.waitUntil(() => !document.documentElement.classList.contains('dark'));
    assert.equal(await app.exec(press('Système')), true);
    await app.waitUntil(() => document.documentElement.classList.contains('dark'));
    await waitForRows(app, 'language|fr\ntheme|system');
  });
});

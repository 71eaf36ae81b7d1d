import { TestBed } from '@angular/core/testing';

import { DatabaseService } from '../persistence/database.service';
import { TestDatabase, createTestDatabase } from '../testing/test-database';
import { LoggerService } from './logger.service';
import { PREFERENCES_STORAGE_KEY } from './preferences';
import { PreferencesStore } from './preferences.store';

async function loadedStore() {
  const store = TestBed.inject(PreferencesStore);
  await vi.waitFor(() => expect(store.initialized()).toBe(true));
  return store;
}

function loggerSpies() {
  const logger = TestBed.inject(LoggerService);
  return {
    error: vi.spyOn(logger, 'error').mockImplementation(() => {}),
    warn: vi.spyOn(logger, 'warn').mockImplementation(() => {}),
  };
}

describe('preferences inside the desktop host', () => {
  let t: TestDatabase;

  beforeEach(async () => (t = await createTestDatabase()));
  afterEach(() => t.dispose());

  const stored = () =>
    Object.fromEntries(
      (t.sqlite.prepare('SELECT key, value FROM preferences').all() as { key: string; value: string }[]).map((r) => [
        r.key,
        r.value,
      ]),
    );

  it('starts in French with the system theme, and a choice survives a restart', async () => {
    const store = await loadedStore();
    expect([store.language(), store.theme()]).toEqual(['fr', 'system']);

    await store.setLanguage('en');
    await store.setTheme('dark');
    expect(stored()).toEqual({ language: 'en', theme: 'dark' });

    // A fresh injector on the same database, as after a restart.
    TestBed.resetTestingModule();
    await TestBed.inject(DatabaseService).initialize();
    const restarted = await loadedStore();
    expect([restarted.language(), restarted.theme()]).toEqual(['en', 'dark']);
  });

  it('a choice made before the first load answered is not undone by it', async () => {
    t.sqlite.exec("UPDATE preferences SET value = 'en' WHERE key = 'language'");
    const store = TestBed.inject(PreferencesStore);
    const saved = store.setTheme('dark');
    await vi.waitFor(() => expect(store.initialized()).toBe(true));
    await saved;
    expect([store.language(), store.theme()]).toEqual(['en', 'dark']);
    expect(stored()).toEqual({ language: 'en', theme: 'dark' });
  });

  it('an empty table gives the defaults', async () => {
    t.sqlite.exec("DELETE FROM preferences");
    const store = await loadedStore();
    expect([store.language(), store.theme()]).toEqual(['fr', 'system']);
  });

  it('an unreadable table gives the defaults and logs the failure', async () => {
    const { error } = loggerSpies();
    t.sqlite.exec('DROP TABLE preferences');
    const store = await loadedStore();
    expect([store.language(), store.theme()]).toEqual(['fr', 'system']);
    expect(error).toHaveBeenCalledWith(
      'Failed to load preferences',
      'PreferencesStorage',
      expect.stringContaining('no such table'),
    );
  });

  it('a failing save is logged and the choice stays on screen', async () => {
    const store = await loadedStore();
    const { error } = loggerSpies();
    t.sqlite.exec('DROP TABLE preferences');
    await store.setTheme('light');
    expect(store.theme()).toBe('light');
    expect(error).toHaveBeenCalledWith('Failed to save preferences', 'PreferencesStorage', expect.anything());
  });
});

describe('preferences outside the desktop host', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it.each([
    { text: null, expected: ['fr', 'system'] },
    { text: '{"theme":"dark"}', expected: ['fr', 'dark'] },
    { text: '{"language":"en","theme":"light"}', expected: ['en', 'light'] },
    { text: '{"language":"de","theme":"dark"}', expected: ['fr', 'dark'] },
    { text: '{"language":"en","theme":42}', expected: ['en', 'system'] },
    { text: '[1,2]', expected: ['fr', 'system'] },
    { text: '"dark"', expected: ['fr', 'system'] },
    { text: 'null', expected: ['fr', 'system'] },
  ])('reads $text as $expected', async ({ text, expected }) => {
    if (text !== null) localStorage.setItem(PREFERENCES_STORAGE_KEY, text);
    const store = await loadedStore();
    expect([store.language(), store.theme()]).toEqual(expected);
  });

  it('text that is not JSON gives the defaults with a warning', async () => {
    const { warn } = loggerSpies();
    localStorage.setItem(PREFERENCES_STORAGE_KEY, '{not json');
    const store = await loadedStore();
    expect([store.language(), store.theme()]).toEqual(['fr', 'system']);
    expect(warn).toHaveBeenCalledWith(
      'Failed to load from localStorage (user-preferences)',
      'PreferencesStorage',
      expect.any(SyntaxError),
    );
  });

  it('saves the whole record as JSON', async () => {
    const store = await loadedStore();
    await store.setLanguage('en');
    expect(JSON.parse(localStorage.getItem(PREFERENCES_STORAGE_KEY)!)).toEqual({ language: 'en', theme: 'system' });
    await store.setTheme('dark');
    expect(JSON.parse(localStorage.getItem(PREFERENCES_STORAGE_KEY)!)).toEqual({ language: 'en', theme: 'dark' });
  });

  it('a refused write is logged and the choice stays', async () => {
    const store = await loadedStore();
    const { error } = loggerSpies();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    await store.setLanguage('en');
    expect(store.language()).toBe('en');
    expect(error).toHaveBeenCalledWith(
      'Failed to save to localStorage (user-preferences)',
      'PreferencesStorage',
      expect.any(DOMException),
    );
  });
});

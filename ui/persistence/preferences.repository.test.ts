import { TestBed } from '@angular/core/testing';

import { TestDatabase, createTestDatabase } from '../testing/test-database';
import { PreferencesRepository } from './preferences.repository';

describe('PreferencesRepository', () => {
  let t: TestDatabase;
  let repository: PreferencesRepository;

  beforeEach(async () => {
    t = await createTestDatabase();
    repository = TestBed.inject(PreferencesRepository);
  });
  afterEach(() => t.dispose());

  const rowsOf = () =>
    t.sqlite.prepare('SELECT key, value, updated_at FROM preferences ORDER BY key').all() as {
      key: string;
      value: string;
      updated_at: string;
    }[];

  it('loads the rows of a new database as French and the system theme', async () => {
    expect(await repository.load()).toEqual({ language: 'fr', theme: 'system' });
  });

  it.each([
    { rows: [['language', 'de'], ['theme', 'dark']], expected: { language: 'fr', theme: 'dark' } },
    { rows: [['language', 'en']], expected: { language: 'en', theme: 'system' } },
    { rows: [['theme', 'light']], expected: { language: 'fr', theme: 'light' } },
    { rows: [['language', 'en'], ['theme', 'purple'], ['density', 'compact']], expected: { language: 'en', theme: 'system' } },
    { rows: [['language', 'EN'], ['theme', '']], expected: { language: 'fr', theme: 'system' } },
    { rows: [['language', 'en'], ['theme', 'light']], expected: { language: 'en', theme: 'light' } },
  ])('falls back field by field: $rows', async ({ rows, expected }) => {
    t.sqlite.exec('DELETE FROM preferences');
    const insert = t.sqlite.prepare('INSERT INTO preferences (key, value) VALUES (?, ?)');
    for (const [key, value] of rows) insert.run(key, value);
    expect(await repository.load()).toEqual(expected);
  });

  it('loads null from an empty table', async () => {
    t.sqlite.exec('DELETE FROM preferences');
    expect(await repository.load()).toBeNull();
  });

  it('writes both rows in one transaction, one row per key, each with a new time', async () => {
    t.sqlite.exec("UPDATE preferences SET updated_at = '2000-01-01 00:00:00'");
    t.statements.length = 0;
    await repository.save({ language: 'en', theme: 'light' });

    const rows = rowsOf();
    expect(rows.map(({ key, value }) => [key, value])).toEqual([
      ['language', 'en'],
      ['theme', 'light'],
    ]);
    for (const row of rows) expect(row.updated_at).not.toBe('2000-01-01 00:00:00');
    expect(t.statements[0]).toBe('BEGIN TRANSACTION');
    expect(t.statements.filter((s) => s.startsWith('INSERT OR REPLACE INTO preferences'))).toHaveLength(2);
    expect(t.statements.at(-1)).toBe('COMMIT');
    expect(await repository.load()).toEqual({ language: 'en', theme: 'light' });
  });

  it('rolls both rows back together when the second write fails', async () => {
    t.sqlite.exec(`CREATE TRIGGER refuse_theme BEFORE INSERT ON preferences WHEN NEW.key = 'theme'
      BEGIN SELECT RAISE(ABORT, 'theme refused'); END`);
    await expect(repository.save({ language: 'en', theme: 'dark' })).rejects.toContain('theme refused');
    expect(rowsOf().map(({ key, value }) => [key, value])).toEqual([
      ['language', 'fr'],
      ['theme', 'system'],
    ]);
  });

  it('rejects unchanged when the table cannot be read', async () => {
    t.sqlite.exec('DROP TABLE preferences');
    await expect(repository.load()).rejects.toContain('no such table: preferences');
  });
});

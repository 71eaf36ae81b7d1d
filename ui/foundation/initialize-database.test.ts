import { TestBed } from '@angular/core/testing';

import { DatabaseService } from '../persistence/database.service';
import { MigrationService } from '../persistence/migration.service';
import { FakeHost } from '../testing/fake-host';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { initializeDatabase } from './initialize-database';

describe('initializeDatabase', () => {
  let t: TestDatabaseHost | undefined;
  afterEach(() => t?.dispose());
  const run = () => TestBed.runInInjectionContext(initializeDatabase);

  it('opens the database, applies the migrations and says so', async () => {
    t = createTestDatabaseHost();
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    await run();
    expect(TestBed.inject(DatabaseService).isInitialized()).toBe(true);
    expect(await TestBed.inject(MigrationService).getCurrentVersion()).toBe(11);
    expect(String(info.mock.calls.at(-1)?.[0])).toMatch(/\[AppInit\] Database initialized and migrations applied$/);
  });

  it('rejects when the database cannot be opened, before any migration', async () => {
    t = createTestDatabaseHost();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    t.host.on('plugin:sql|load', () => {
      throw 'error returned from database: (code: 26) file is not a database';
    });
    await expect(run()).rejects.toBe('error returned from database: (code: 26) file is not a database');
    expect(t.host.callsOf('plugin:sql|execute')).toEqual([]);
  });

  it('skips everything outside the desktop host', async () => {
    TestBed.inject(DatabaseService);
    const probe = new FakeHost().install();
    await run();
    expect(probe.calls).toEqual([]);
    probe.uninstall();
  });
});

import { TestBed } from '@angular/core/testing';

import { DatabaseService } from '../persistence/database.service';
import { MigrationService } from '../persistence/migration.service';
import { TestDatabaseHost, TestDatabaseHostOptions, createTestDatabaseHost } from './sql-fake-host';

export interface TestDatabase extends TestDatabaseHost {
  db: DatabaseService;
}

/**
 * A DatabaseService on a real SQLite, opened and (by default) migrated to the current schema:
 *
 *   let t: TestDatabase;
 *   beforeEach(async () => (t = await createTestDatabase()));
 *   afterEach(() => t.dispose());
 *
 * Call it before TestBed creates anything that reads the host (it resets TestBed's injector
 * only through the services it injects; configure providers first if you need any).
 */
export async function createTestDatabase(
  options: TestDatabaseHostOptions & { migrate?: boolean } = {},
): Promise<TestDatabase> {
  const t = createTestDatabaseHost(options);
  const db = TestBed.inject(DatabaseService);
  await db.initialize();
  if (options.migrate !== false) await TestBed.inject(MigrationService).runMigrations();
  return Object.assign(t, { db });
}

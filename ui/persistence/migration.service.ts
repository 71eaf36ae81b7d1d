import { Injectable, inject } from '@angular/core';

import { LoggerService } from '../foundation/logger.service';
import { DatabaseService } from './database.service';
import { MIGRATIONS, MIGRATIONS_TABLE_SQL, Migration, splitStatements } from './migrations';

/** Brings the database to the current schema, all pending migrations in one transaction. */
@Injectable({ providedIn: 'root' })
export class MigrationService {
  private readonly db = inject(DatabaseService);
  private readonly logger = inject(LoggerService).withContext('Migration');

  readonly migrations: readonly Migration[] = MIGRATIONS;

  async runMigrations(): Promise<void> {
    await this.db.executeInTransaction(async (tx) => {
      await tx.execute(MIGRATIONS_TABLE_SQL);
      const rows = await tx.select<{ version: number }>('SELECT version FROM migrations ORDER BY version');
      const applied = new Set(rows.map((row) => Number(row.version)));
      for (const migration of this.migrations) {
        if (applied.has(migration.version)) continue;
        this.logger.info(`Running migration ${migration.version}: ${migration.name}`);
        for (const statement of splitStatements(migration.up)) {
          await tx.execute(statement);
        }
        await tx.execute('INSERT INTO migrations (version, name) VALUES (?, ?)', [migration.version, migration.name]);
      }
    });
  }

  async getCurrentVersion(): Promise<number> {
    try {
      const rows = await this.db.select<{ version: number | null }>('SELECT MAX(version) as version FROM migrations');
      return rows[0]?.version ?? 0;
    } catch {
      return 0;
    }
  }
}

import { inject } from '@angular/core';

import { DatabaseService } from '../persistence/database.service';
import { MigrationService } from '../persistence/migration.service';
import { LoggerService } from './logger.service';

/** Start-up step: open the database and bring its schema up to date before any page loads. */
export async function initializeDatabase(): Promise<void> {
  const db = inject(DatabaseService);
  const migrations = inject(MigrationService);
  const logger = inject(LoggerService).withContext('AppInit');
  await db.initialize();
  if (db.isInitialized()) {
    await migrations.runMigrations();
    logger.info('Database initialized and migrations applied');
  }
}

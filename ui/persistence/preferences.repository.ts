import { Injectable, inject } from '@angular/core';

import {
  DEFAULT_PREFERENCES,
  Preferences,
  isValidLanguage as validLanguage,
  isValidTheme as validTheme,
} from '../foundation/preferences';
import { DatabaseService } from './database.service';

export interface PreferenceRow {
  key: string;
  value: unknown;
}

const SAVE_STATEMENT = "INSERT OR REPLACE INTO preferences (key, value, updated_at) VALUES (?, ?, datetime('now'))";

/** The key/value table `preferences`; logs nothing and catches nothing. */
@Injectable({ providedIn: 'root' })
export class PreferencesRepository {
  private readonly db = inject(DatabaseService);

  /** The stored preferences, or null when the table has no row at all. */
  async load(): Promise<Preferences | null> {
    const rows = await this.db.select<PreferenceRow>('SELECT key, value FROM preferences');
    if (rows.length === 0) return null;
    return this.rowsToPreferences(rows);
  }

  /** Writes both rows in one transaction, whichever field changed. */
  async save(preferences: Preferences): Promise<void> {
    await this.db.executeInTransaction(async (tx) => {
      await tx.execute(SAVE_STATEMENT, ['language', preferences.language]);
      await tx.execute(SAVE_STATEMENT, ['theme', preferences.theme]);
    });
  }

  /** Each field falls back on its own default when missing or outside its set. */
  rowsToPreferences(rows: readonly PreferenceRow[]): Preferences {
    const byKey = new Map<string, unknown>();
    for (const row of rows) byKey.set(row.key, row.value);
    const language = byKey.get('language');
    const theme = byKey.get('theme');
    return {
      language: this.isValidLanguage(language) ? language : DEFAULT_PREFERENCES.language,
      theme: this.isValidTheme(theme) ? theme : DEFAULT_PREFERENCES.theme,
    };
  }

  isValidLanguage(value: unknown): value is Preferences['language'] {
    return validLanguage(value);
  }

  isValidTheme(value: unknown): value is Preferences['theme'] {
    return validTheme(value);
  }
}

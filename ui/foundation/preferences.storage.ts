import { Injectable, inject } from '@angular/core';

import { PreferencesRepository } from '../persistence/preferences.repository';
import { LoggerService } from './logger.service';
import { PlatformService } from './platform.service';
import {
  DEFAULT_PREFERENCES,
  PREFERENCES_STORAGE_KEY,
  Preferences,
  isValidLanguage,
  isValidTheme,
} from './preferences';

/** Loads and saves the preferences: the database inside the desktop host, local storage outside it. */
@Injectable({ providedIn: 'root' })
export class PreferencesStorage {
  private readonly platform = inject(PlatformService);
  private readonly repository = inject(PreferencesRepository);
  private readonly logger = inject(LoggerService).withContext('PreferencesStorage');

  /** Never fails: any failure gives the defaults. */
  async load(): Promise<Preferences> {
    try {
      if (this.platform.isInDesktopHost()) {
        return (await this.repository.load()) ?? { ...DEFAULT_PREFERENCES };
      }
      return this.readLocal();
    } catch (error) {
      this.logger.error('Failed to load preferences', error);
      return { ...DEFAULT_PREFERENCES };
    }
  }

  /** Never fails: a failure is logged and the caller keeps its choice. */
  async save(preferences: Preferences): Promise<void> {
    try {
      if (this.platform.isInDesktopHost()) {
        await this.repository.save(preferences);
      } else {
        this.writeLocal(preferences);
      }
    } catch (error) {
      this.logger.error('Failed to save preferences', error);
    }
  }

  private readLocal(): Preferences {
    try {
      const text = localStorage.getItem(PREFERENCES_STORAGE_KEY);
      if (text === null) return { ...DEFAULT_PREFERENCES };
      const stored: unknown = JSON.parse(text);
      if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return { ...DEFAULT_PREFERENCES };
      const record = stored as Record<string, unknown>;
      // A hand-edited value outside its set would leave the store with a theme or language nobody offers.
      return {
        language: isValidLanguage(record['language']) ? record['language'] : DEFAULT_PREFERENCES.language,
        theme: isValidTheme(record['theme']) ? record['theme'] : DEFAULT_PREFERENCES.theme,
      };
    } catch (error) {
      this.logger.warn(`Failed to load from localStorage (${PREFERENCES_STORAGE_KEY})`, error);
      return { ...DEFAULT_PREFERENCES };
    }
  }

  private writeLocal(preferences: Preferences): void {
    try {
      localStorage.setItem(PREFERENCES_STORAGE_KEY, JSON.stringify(preferences));
    } catch (error) {
      this.logger.error(`Failed to save to localStorage (${PREFERENCES_STORAGE_KEY})`, error);
    }
  }
}

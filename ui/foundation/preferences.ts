export type Language = 'fr' | 'en';
export type Theme = 'light' | 'dark' | 'system';

export interface Preferences {
  language: Language;
  theme: Theme;
}

export const AVAILABLE_LANGUAGES: readonly Language[] = ['fr', 'en'];
export const THEMES: readonly Theme[] = ['light', 'dark', 'system'];

export const DEFAULT_PREFERENCES: Readonly<Preferences> = Object.freeze({ language: 'fr', theme: 'system' });

/** Browser local-storage key of the preferences outside the desktop host (the entry page reads it too). */
export const PREFERENCES_STORAGE_KEY = 'user-preferences';

export function isValidLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (AVAILABLE_LANGUAGES as readonly string[]).includes(value);
}

export function isValidTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

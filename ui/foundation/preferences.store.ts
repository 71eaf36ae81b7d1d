import { inject } from '@angular/core';
import { patchState, signalStore, withHooks, withMethods, withProps, withState } from '@ngrx/signals';

import { DEFAULT_PREFERENCES, Language, Theme } from './preferences';
import { PreferencesStorage } from './preferences.storage';

interface PreferencesState {
  language: Language;
  theme: Theme;
  initialized: boolean;
}

export const PreferencesStore = signalStore(
  { providedIn: 'root' },
  withState<PreferencesState>({ ...DEFAULT_PREFERENCES, initialized: false }),
  withProps(() => ({ _storage: inject(PreferencesStorage) })),
  withMethods((store) => ({
    /** The choice shows at once and stays when the save fails (the storage logs it). */
    async setLanguage(language: Language): Promise<void> {
      patchState(store, { language });
      await store._storage.save({ language, theme: store.theme() });
    },
    async setTheme(theme: Theme): Promise<void> {
      patchState(store, { theme });
      await store._storage.save({ language: store.language(), theme });
    },
  })),
  withHooks({
    onInit(store) {
      void store._storage.load().then((loaded) => {
        patchState(store, { language: loaded.language, theme: loaded.theme, initialized: true });
      });
    },
  }),
);

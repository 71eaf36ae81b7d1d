import { inject } from '@angular/core';
import { patchState, signalStore, withHooks, withMethods, withProps, withState } from '@ngrx/signals';

import { DEFAULT_PREFERENCES, Language, Preferences, Theme } from './preferences';
import { PreferencesStorage } from './preferences.storage';

interface PreferencesState {
  language: Language;
  theme: Theme;
  initialized: boolean;
}

type Field = keyof Preferences;

export const PreferencesStore = signalStore(
  { providedIn: 'root' },
  withState<PreferencesState>({ ...DEFAULT_PREFERENCES, initialized: false }),
  withProps(() => ({
    _storage: inject(PreferencesStorage),
    /** Fields chosen before the first load answered; the load must not undo them. */
    _chosenEarly: new Set<Field>(),
    _loaded: { promise: Promise.resolve() },
  })),
  withMethods((store) => {
    /** The choice shows at once and stays when the save fails (the storage logs it). */
    async function choose(field: Field, patch: Partial<Preferences>): Promise<void> {
      if (!store.initialized()) store._chosenEarly.add(field);
      patchState(store, patch);
      // An early save waits for the load, so that it writes the stored other field, not the default.
      await store._loaded.promise;
      await store._storage.save({ language: store.language(), theme: store.theme(), ...patch });
    }
    return {
      setLanguage: (language: Language) => choose('language', { language }),
      setTheme: (theme: Theme) => choose('theme', { theme }),
    };
  }),
  withHooks({
    onInit(store) {
      store._loaded.promise = store._storage.load().then((loaded) => {
        patchState(store, {
          language: store._chosenEarly.has('language') ? store.language() : loaded.language,
          theme: store._chosenEarly.has('theme') ? store.theme() : loaded.theme,
          initialized: true,
        });
      });
    },
  }),
);

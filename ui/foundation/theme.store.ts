import { DOCUMENT, DestroyRef, computed, effect, inject } from '@angular/core';
import { patchState, signalStore, withComputed, withHooks, withMethods, withProps, withState } from '@ngrx/signals';

import { Theme } from './preferences';
import { PreferencesStore } from './preferences.store';

export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';
export const DARK_CLASS = 'dark';

export type EffectiveTheme = 'light' | 'dark';

export function effectiveThemeOf(theme: Theme, systemPrefersDark: boolean): EffectiveTheme {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemPrefersDark ? 'dark' : 'light';
}

export const ThemeStore = signalStore(
  { providedIn: 'root' },
  withState({ systemPrefersDark: false }),
  withProps(() => ({ _preferences: inject(PreferencesStore), _document: inject(DOCUMENT) })),
  withComputed((store) => ({
    effectiveTheme: computed(() => effectiveThemeOf(store._preferences.theme(), store.systemPrefersDark())),
  })),
  withMethods((store) => ({
    setTheme(theme: Theme): Promise<void> {
      return store._preferences.setTheme(theme);
    },
  })),
  withHooks({
    onInit(store) {
      const view = store._document.defaultView;
      if (!view) return;
      if (typeof view.matchMedia === 'function') {
        const query = view.matchMedia(DARK_SCHEME_QUERY);
        patchState(store, { systemPrefersDark: query.matches });
        const onChange = (event: MediaQueryListEvent) => patchState(store, { systemPrefersDark: event.matches });
        query.addEventListener('change', onChange);
        inject(DestroyRef).onDestroy(() => query.removeEventListener('change', onChange));
      }
      const root = store._document.documentElement;
      effect(() => root.classList.toggle(DARK_CLASS, store.effectiveTheme() === 'dark'));
    },
  }),
);

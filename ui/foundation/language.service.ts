import { Injectable, effect, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslocoService } from '@jsverse/transloco';

import { AVAILABLE_LANGUAGES, DEFAULT_PREFERENCES, Language } from './preferences';
import { PreferencesStore } from './preferences.store';

/** Keeps the translation service's active language in step with the stored one. */
@Injectable({ providedIn: 'root' })
export class LanguageService {
  private readonly transloco = inject(TranslocoService);
  private readonly preferences = inject(PreferencesStore);

  readonly availableLangs: readonly Language[] = AVAILABLE_LANGUAGES;
  readonly currentLang = toSignal(this.transloco.langChanges$, {
    initialValue: DEFAULT_PREFERENCES.language as string,
  });

  constructor() {
    effect(() => {
      if (!this.preferences.initialized()) return;
      const stored = this.preferences.language();
      if (stored !== this.currentLang()) this.transloco.setActiveLang(stored);
    });
  }

  setLang(language: Language): Promise<void> {
    this.transloco.setActiveLang(language);
    return this.preferences.setLanguage(language);
  }
}

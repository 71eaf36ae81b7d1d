import { EnvironmentProviders, isDevMode, makeEnvironmentProviders } from '@angular/core';
import { TranslocoOptions, TranslocoService, provideTransloco } from '@jsverse/transloco';

import { AVAILABLE_LANGUAGES, Language } from '../preferences';
import { TranslationLoader } from './translation.loader';
import { TranslationService } from './translation.service';

/** French is both the first language shown and the one that stands in for missing texts. */
export const FALLBACK_LANGUAGE: Language = 'fr';

export function translationConfig(): TranslocoOptions['config'] {
  return {
    availableLangs: [...AVAILABLE_LANGUAGES],
    defaultLang: FALLBACK_LANGUAGE,
    fallbackLang: FALLBACK_LANGUAGE,
    reRenderOnLangChange: true,
    prodMode: !isDevMode(),
    failedRetries: 2,
    interpolation: ['{{', '}}'],
    // French stands in for a missing or empty English text; a key missing from both shows itself.
    missingHandler: { useFallbackTranslation: true, logMissingKey: true, allowEmpty: false },
  };
}

/** The translation service with its configuration; needs the web request client among the providers. */
export function provideTranslation(): EnvironmentProviders {
  return makeEnvironmentProviders([
    provideTransloco({ config: translationConfig(), loader: TranslationLoader }),
    { provide: TranslocoService, useClass: TranslationService },
  ]);
}

// The real translation tables for component tests, French by default as in the app.
import { TranslocoTestingModule } from '@jsverse/transloco';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export const translationTable = (lang: string) =>
  JSON.parse(readFileSync(resolve(process.cwd(), `assets/i18n/${lang}.json`), 'utf8'));

export function testingTranslations() {
  return TranslocoTestingModule.forRoot({
    langs: { fr: translationTable('fr'), en: translationTable('en') },
    translocoConfig: { availableLangs: ['fr', 'en'], defaultLang: 'fr', reRenderOnLangChange: true },
    preloadLangs: true,
  });
}

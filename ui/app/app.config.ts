import { provideHttpClient } from '@angular/common/http';
import { ApplicationConfig, provideAppInitializer, provideBrowserGlobalErrorListeners } from '@angular/core';
import { provideAnimationsAsync } from '@angular/platform-browser/animations/async';
import { provideRouter } from '@angular/router';

import { provideTranslation } from '../foundation/i18n/provide-translation';
import { initializeDatabase } from '../foundation/initialize-database';
import { routes } from './app.routes';

// Order matters: the translation loader needs the web request client; start-up waits for the database.
export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideHttpClient(),
    provideRouter(routes),
    provideTranslation(),
    provideAnimationsAsync(),
    provideAppInitializer(initializeDatabase),
  ],
};

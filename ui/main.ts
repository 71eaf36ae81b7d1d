import { bootstrapApplication } from '@angular/platform-browser';
import { appConfig } from './app/app.config';
import { AppComponent } from './app/app.component';
import { BOOTSTRAP_ERROR_MESSAGE, logBootstrapError } from './foundation/logger.service';

bootstrapApplication(AppComponent, appConfig).catch((err) => logBootstrapError(BOOTSTRAP_ERROR_MESSAGE, err));

import { Injectable } from '@angular/core';
import { Translation, TranslocoService } from '@jsverse/transloco';
import { Observable, catchError, defaultIfEmpty, of } from 'rxjs';

/**
 * The translation service with one change: a load never ends without a value. Without it a table that
 * cannot be fetched at all (or an English table whose fallback is already in memory) leaves the display
 * transform blank instead of showing the fallback texts or the keys.
 */
@Injectable()
export class TranslationService extends TranslocoService {
  override load(path: string, options: Parameters<TranslocoService['load']>[1] = {}): Observable<Translation> {
    return super.load(path, options).pipe(
      defaultIfEmpty({} as Translation),
      catchError(() => of({} as Translation)),
    );
  }
}

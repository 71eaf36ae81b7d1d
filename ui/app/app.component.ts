import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { TranslocoService } from '@jsverse/transloco';

import { PlatformService } from '../foundation/platform.service';
import { ThemeStore } from '../foundation/theme.store';
import { ConfirmDialogComponent } from '../kit/confirm-dialog.component';
import { HeaderComponent } from '../kit/header.component';
import { ToastContainerComponent } from '../kit/toast-container.component';

@Component({
  selector: 'app-root',
  imports: [RouterOutlet, HeaderComponent, ToastContainerComponent, ConfirmDialogComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="app-shell">
      <lib-header />
      <main class="app-main"><router-outlet /></main>
    </div>
    <lib-toast-container />
    <lib-confirm-dialog />
  `,
  styles: `
    .app-shell { display: flex; flex-direction: column; height: 100vh; background: var(--color-background); }
    .app-main { flex: 1 1 auto; min-height: 0; padding-top: 56px; overflow: hidden; box-sizing: border-box; }
  `,
})
export class AppComponent {
  // Creating the theme store is what puts the stored theme into effect.
  protected readonly theme = inject(ThemeStore);
  protected readonly translation = inject(TranslocoService);
  protected readonly platform = inject(PlatformService);
}

import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslocoService } from '@jsverse/transloco';

import { Theme } from '../foundation/preferences';
import { PreferencesStore } from '../foundation/preferences.store';
import { ThemeStore } from '../foundation/theme.store';
import { ButtonGroupComponent, ButtonGroupOption } from './button-group.component';

/** Light, system or dark, stored with the preferences. */
@Component({
  selector: 'lib-theme-toggle',
  imports: [ButtonGroupComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <lib-button-group
      size="md"
      [options]="options()"
      [value]="preferences.theme()"
      [ariaLabel]="groupLabel()"
      (valueChange)="onChange($event)"
    />
  `,
  styles: `:host { display: inline-block; }`,
})
export class ThemeToggleComponent {
  protected readonly preferences = inject(PreferencesStore);
  private readonly themeStore = inject(ThemeStore);
  private readonly transloco = inject(TranslocoService);
  // Re-read the labels whenever the active language or its table changes.
  private readonly tick = toSignal(this.transloco.events$, { initialValue: null });
  private readonly lang = toSignal(this.transloco.langChanges$, { initialValue: this.transloco.getActiveLang() });

  readonly options = computed<ButtonGroupOption[]>(() => {
    this.tick();
    this.lang();
    return [
      { value: 'light', icon: 'sun', ariaLabel: this.transloco.translate('theme.light') },
      { value: 'system', icon: 'monitor', ariaLabel: this.transloco.translate('theme.system') },
      { value: 'dark', icon: 'moon', ariaLabel: this.transloco.translate('theme.dark') },
    ];
  });
  readonly groupLabel = computed(() => {
    this.tick();
    this.lang();
    return this.transloco.translate('theme.label');
  });

  onChange(value: unknown): void {
    void this.themeStore.setTheme(value as Theme);
  }
}

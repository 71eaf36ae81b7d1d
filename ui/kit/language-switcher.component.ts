import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';

import { LanguageService } from '../foundation/language.service';
import { Language } from '../foundation/preferences';
import { ButtonGroupComponent, ButtonGroupOption } from './button-group.component';

/** FR / EN; the group label is the same in both languages. */
@Component({
  selector: 'lib-language-switcher',
  imports: [ButtonGroupComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <lib-button-group
      size="sm"
      ariaLabel="Language selection"
      [options]="options()"
      [value]="language.currentLang()"
      (valueChange)="onChange($event)"
    />
  `,
})
export class LanguageSwitcherComponent {
  protected readonly language = inject(LanguageService);

  readonly options = computed<ButtonGroupOption[]>(() =>
    this.language.availableLangs.map((code) => ({ value: code, label: code.toUpperCase() })),
  );

  onChange(value: unknown): void {
    void this.language.setLang(value as Language);
  }
}

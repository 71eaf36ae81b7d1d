import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { IconComponent, IconName } from './icon.component';

export interface ButtonGroupOption<T = unknown> {
  value: T;
  label?: string;
  icon?: IconName;
  ariaLabel?: string;
}

export type ButtonGroupSize = 'sm' | 'md';

const SIZE_CLASSES: Record<ButtonGroupSize, string> = {
  sm: 'px-2 py-1 text-xs',
  md: 'px-3 py-1.5 text-sm',
};

/** A single choice among a few options; the caller owns the selection and passes it back in. */
@Component({
  selector: 'lib-button-group',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-block' },
  template: `
    <div
      role="radiogroup"
      class="inline-flex flex-row gap-1 rounded-lg bg-surface border border-border p-1"
      [attr.aria-label]="ariaLabel()"
    >
      @for (option of options(); track option.value) {
        @let selected = option.value === value();
        <button
          type="button"
          role="radio"
          [class]="optionClasses(selected)"
          [attr.aria-checked]="selected"
          [attr.aria-label]="option.ariaLabel ?? option.label ?? null"
          (click)="select(option)"
        >
          @if (option.icon) {
            <lib-icon [name]="option.icon" [customSize]="16" />
          }
          @if (option.label) {
            <span>{{ option.label }}</span>
          }
        </button>
      }
    </div>
  `,
})
export class ButtonGroupComponent {
  readonly options = input.required<ButtonGroupOption[]>();
  readonly value = input.required<unknown>();
  readonly size = input<ButtonGroupSize>('md');
  readonly ariaLabel = input('');

  readonly valueChange = output<unknown>();

  optionClasses(selected: boolean): string {
    return [
      'inline-flex items-center gap-1.5 rounded-md font-medium cursor-pointer',
      'transition-colors duration-150 ease-[cubic-bezier(0.4,0,0.2,1)] outline-none focus:outline-none focus-visible:outline-none',
      SIZE_CLASSES[this.size()],
      selected ? 'bg-primary text-white' : 'text-text-tertiary hover:text-text-primary hover:bg-surface-elevated',
    ].join(' ');
  }

  select(option: ButtonGroupOption): void {
    if (option.value === this.value()) return;
    this.valueChange.emit(option.value);
  }
}

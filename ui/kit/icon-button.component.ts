import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';

import { IconComponent, IconName } from './icon.component';

export type IconButtonVariant = 'default' | 'primary' | 'danger' | 'ghost';
export type IconButtonSize = 'sm' | 'md' | 'lg';

const SIZES: Record<IconButtonSize, { px: number; classes: string }> = {
  sm: { px: 16, classes: 'p-0.5 rounded-sm' },
  md: { px: 20, classes: 'p-1.5 rounded-md' },
  lg: { px: 24, classes: 'p-2.5 rounded-lg' },
};

const REST: Record<IconButtonVariant, string> = {
  default: 'text-text-secondary',
  primary: 'bg-primary text-white',
  // No token names a resting colour for danger: the icon takes the surrounding text colour.
  danger: '',
  ghost: 'text-text-tertiary',
};

const HOVER: Record<IconButtonVariant, string> = {
  default: 'hover:text-primary hover:bg-primary/10',
  primary: 'hover:bg-primary/80',
  danger: 'hover:text-error hover:bg-error/10',
  ghost: 'hover:text-text-primary hover:bg-background',
};

@Component({
  selector: 'lib-icon-button',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-block' },
  template: `
    <button
      type="button"
      [class]="classes()"
      [disabled]="isDisabled()"
      [attr.aria-disabled]="isDisabled()"
      [attr.aria-label]="ariaLabel()"
      (click)="onClick($event)"
    >
      @if (loading()) {
        <lib-icon name="loader" [customSize]="iconPx()" [spin]="true" />
      } @else {
        <lib-icon [name]="icon()" [customSize]="iconPx()" />
      }
    </button>
  `,
})
export class IconButtonComponent {
  readonly icon = input.required<IconName>();
  readonly ariaLabel = input.required<string>();
  readonly variant = input<IconButtonVariant>('default');
  readonly size = input<IconButtonSize>('md');
  readonly disabled = input(false);
  readonly loading = input(false);
  readonly noHover = input(false);

  readonly clicked = output<MouseEvent>();

  readonly isDisabled = computed(() => this.disabled() || this.loading());
  readonly iconPx = computed(() => SIZES[this.size()].px);
  readonly classes = computed(() =>
    [
      'inline-flex items-center justify-center cursor-pointer',
      'transition-colors duration-150 ease-[cubic-bezier(0.4,0,0.2,1)] outline-none focus:outline-none focus-visible:outline-none',
      'disabled:opacity-50 disabled:pointer-events-none',
      SIZES[this.size()].classes,
      REST[this.variant()],
      this.noHover() ? '' : HOVER[this.variant()],
    ].join(' '),
  );

  onClick(event: MouseEvent): void {
    // An icon button inside a clickable card must not also open the card.
    event.stopPropagation();
    if (this.isDisabled()) return;
    this.clicked.emit(event);
  }
}

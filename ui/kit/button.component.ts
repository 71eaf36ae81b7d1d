import { ChangeDetectionStrategy, Component, ElementRef, computed, input, output, viewChild } from '@angular/core';

import { IconComponent, IconName } from './icon.component';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

const SIZE_CLASSES: Record<ButtonSize, string> = {
  sm: 'px-2.5 py-1 text-xs rounded-sm',
  md: 'px-4 py-2 text-sm rounded-md',
  lg: 'px-6 py-3 text-base rounded-lg',
};

const VARIANT_CLASSES: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-white hover:bg-primary/80',
  secondary: 'bg-transparent text-text-secondary border border-border hover:bg-background hover:text-text-primary',
  danger: 'bg-error text-white hover:bg-error/80',
  ghost: 'bg-transparent text-text-secondary hover:bg-surface-elevated hover:text-text-primary',
};

@Component({
  selector: 'lib-button',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-block', '[class.w-full]': 'fullWidth()' },
  template: `
    <button
      #native
      [type]="type()"
      [class]="classes()"
      [disabled]="isDisabled()"
      [attr.aria-disabled]="isDisabled()"
      [attr.aria-busy]="loading()"
      [attr.aria-label]="ariaLabel() ?? null"
      (click)="onClick($event)"
    >
      @if (loading()) {
        <lib-icon name="loader" [customSize]="iconPx()" [spin]="true" />
      } @else if (iconLeft(); as left) {
        <lib-icon [name]="left" [customSize]="iconPx()" />
      }
      <ng-content />
      @if (!loading() && iconRight(); as right) {
        <lib-icon [name]="right" [customSize]="iconPx()" />
      }
    </button>
  `,
})
export class ButtonComponent {
  readonly variant = input<ButtonVariant>('primary');
  readonly size = input<ButtonSize>('md');
  readonly type = input<'button' | 'submit' | 'reset'>('button');
  readonly disabled = input(false);
  readonly loading = input(false);
  readonly fullWidth = input(false);
  readonly iconLeft = input<IconName | undefined>(undefined);
  readonly iconRight = input<IconName | undefined>(undefined);
  readonly ariaLabel = input<string | undefined>(undefined);

  readonly clicked = output<MouseEvent>();

  private readonly native = viewChild.required<ElementRef<HTMLButtonElement>>('native');

  readonly isDisabled = computed(() => this.disabled() || this.loading());
  readonly iconPx = computed(() => (this.size() === 'lg' ? 20 : 16));
  readonly classes = computed(() =>
    [
      'inline-flex items-center justify-center gap-2 font-medium cursor-pointer select-none',
      'transition-colors duration-150 ease-[cubic-bezier(0.4,0,0.2,1)] outline-none focus:outline-none focus-visible:outline-none',
      'disabled:opacity-50 disabled:pointer-events-none',
      this.fullWidth() ? 'w-full' : '',
      SIZE_CLASSES[this.size()],
      VARIANT_CLASSES[this.variant()],
    ].join(' '),
  );

  focus(): void {
    this.native().nativeElement.focus();
  }

  onClick(event: MouseEvent): void {
    if (this.isDisabled()) return;
    this.clicked.emit(event);
  }
}

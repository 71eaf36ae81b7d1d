import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';

export type LinkButtonVariant = 'primary' | 'secondary' | 'danger';

const VARIANT_CLASSES: Record<LinkButtonVariant, string> = {
  primary: 'text-primary',
  secondary: 'text-text-secondary',
  danger: 'text-error',
};

@Component({
  selector: 'lib-link-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-block' },
  template: `
    <button
      type="button"
      [class]="classes()"
      [disabled]="disabled()"
      [attr.aria-disabled]="disabled()"
      [attr.aria-label]="ariaLabel() ?? null"
      (click)="onClick($event)"
    >
      <ng-content />
    </button>
  `,
})
export class LinkButtonComponent {
  readonly variant = input<LinkButtonVariant>('primary');
  readonly disabled = input(false);
  readonly ariaLabel = input<string | undefined>(undefined);

  readonly clicked = output<MouseEvent>();

  readonly classes = computed(
    () =>
      'inline-flex flex-row items-center gap-1 bg-transparent border-0 p-0 text-sm font-medium cursor-pointer ' +
      'outline-none focus:outline-none focus-visible:outline-none disabled:opacity-50 disabled:pointer-events-none ' +
      VARIANT_CLASSES[this.variant()],
  );

  onClick(event: MouseEvent): void {
    if (this.disabled()) return;
    this.clicked.emit(event);
  }
}

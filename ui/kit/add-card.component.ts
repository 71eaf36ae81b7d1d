import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';

import { IconComponent, IconName } from './icon.component';

/** The dashed tile that starts the creation of a project or a feature. */
@Component({
  selector: 'lib-add-card',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <button
      type="button"
      class="add-card"
      [style.min-height.px]="minHeight()"
      [disabled]="blocked()"
      [attr.aria-disabled]="blocked()"
      [attr.aria-busy]="loading()"
      [attr.aria-label]="ariaLabel() ?? null"
      (click)="onClick()"
    >
      @if (loading()) {
        <lib-icon name="loader" [customSize]="32" [spin]="true" color="var(--color-primary)" />
      } @else {
        <lib-icon [name]="icon()" [customSize]="32" color="var(--color-primary)" />
      }
      <span class="add-card__label"><ng-content /></span>
    </button>
  `,
  styles: `
    :host { display: block; }
    .add-card {
      box-sizing: border-box; width: 100%; display: flex; flex-direction: row; align-items: center;
      justify-content: center; gap: 12px; padding: 16px; border-radius: 12px; cursor: pointer;
      border: 2px dashed var(--color-border); background: transparent; font: inherit;
      transition: border-color 150ms, background-color 150ms;
    }
    .add-card:hover { border-color: var(--color-primary); background: var(--color-surface); }
    .add-card:disabled { opacity: 0.5; pointer-events: none; }
    .add-card__label { color: var(--color-text-secondary); }
  `,
})
export class AddCardComponent {
  readonly icon = input<IconName>('plus-circle');
  readonly minHeight = input(100);
  readonly loading = input(false);
  readonly disabled = input(false);
  readonly ariaLabel = input<string | undefined>(undefined);

  readonly clicked = output<void>();

  readonly blocked = computed(() => this.disabled() || this.loading());

  onClick(): void {
    if (!this.blocked()) this.clicked.emit();
  }
}

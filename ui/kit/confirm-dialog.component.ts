import { ChangeDetectionStrategy, Component, effect, inject, viewChild } from '@angular/core';
import { TranslocoPipe } from '@jsverse/transloco';

import { ButtonComponent } from './button.component';
import { ConfirmDialogStore } from './confirm-dialog.store';

@Component({
  selector: 'lib-confirm-dialog',
  imports: [ButtonComponent, TranslocoPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'onCancel()' },
  template: `
    @if (store.isOpen()) {
      <div
        class="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
        role="presentation"
        (click)="onBackdropClick($event)"
      >
        <div
          class="w-[calc(100%-2rem)] max-w-md p-6 bg-surface border border-border rounded-lg shadow-lg"
          role="dialog"
          aria-modal="true"
          aria-labelledby="confirm-dialog-title"
          aria-describedby="confirm-dialog-message"
        >
          <h2 id="confirm-dialog-title" class="text-lg font-semibold text-text-primary mb-2">
            {{ store.title() | transloco }}
          </h2>
          <p id="confirm-dialog-message" class="text-text-secondary mb-6">{{ store.message() }}</p>
          <div class="flex justify-end gap-3">
            @if (store.cancelLabel()) {
              <lib-button variant="ghost" (clicked)="onCancel()">{{ store.cancelLabel() | transloco }}</lib-button>
            }
            <lib-button #confirmButton variant="danger" (clicked)="onConfirm()">{{
              store.confirmLabel() | transloco
            }}</lib-button>
          </div>
        </div>
      </div>
    }
  `,
})
export class ConfirmDialogComponent {
  readonly store = inject(ConfirmDialogStore);
  private readonly confirmButton = viewChild<ButtonComponent>('confirmButton');

  constructor() {
    effect(() => {
      // Once the opened panel is drawn, Enter confirms.
      if (this.store.isOpen()) setTimeout(() => this.confirmButton()?.focus(), 0);
    });
  }

  onConfirm(): void {
    this.store.resolve(true);
  }

  onCancel(): void {
    if (this.store.isOpen()) this.store.resolve(false);
  }

  onBackdropClick(event: MouseEvent): void {
    if (event.target === event.currentTarget) this.onCancel();
  }
}

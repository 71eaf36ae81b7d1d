import { ChangeDetectionStrategy, Component, inject } from '@angular/core';

import { IconButtonComponent } from './icon-button.component';
import { ToastStore, ToastType } from './toast.store';

const TYPE_CLASSES: Record<ToastType, string> = {
  success: 'bg-green-500/20 border-green-500 text-green-400',
  error: 'bg-red-500/20 border-red-500 text-red-400',
  warning: 'bg-yellow-500/20 border-yellow-500 text-yellow-400',
  info: 'bg-blue-500/20 border-blue-500 text-blue-400',
};

@Component({
  selector: 'lib-toast-container',
  imports: [IconButtonComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="fixed bottom-4 right-4 z-50 flex flex-col gap-2" aria-live="polite">
      @for (toast of toastStore.toasts(); track toast.id) {
        <div
          class="toast flex items-center justify-between gap-4 min-w-[300px] max-w-[400px] px-4 py-3 rounded-lg shadow-lg border"
          [class]="typeClasses[toast.type]"
          [attr.data-type]="toast.type"
          role="status"
        >
          <span class="toast__message">{{ toast.message }}</span>
          <lib-icon-button
            class="opacity-70 hover:opacity-100 transition-opacity"
            icon="x"
            ariaLabel="Dismiss"
            variant="ghost"
            size="sm"
            [noHover]="true"
            (clicked)="toastStore.dismiss(toast.id)"
          />
        </div>
      }
    </div>
  `,
  styles: `
    .toast {
      animation: toast-enter 300ms ease-out;
    }
    @keyframes toast-enter {
      from {
        transform: translateX(100%);
        opacity: 0;
      }
      to {
        transform: none;
        opacity: 1;
      }
    }
  `,
})
export class ToastContainerComponent {
  readonly toastStore = inject(ToastStore);
  protected readonly typeClasses = TYPE_CLASSES;
}

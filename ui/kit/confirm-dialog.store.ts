import { computed } from '@angular/core';
import { patchState, signalStore, withComputed, withMethods, withState } from '@ngrx/signals';

export interface ConfirmOptions {
  /** Translation key. */
  title: string;
  /** Shown unchanged: callers translate it. */
  message: string;
  /** Translation key; "common.delete" when absent. */
  confirmLabel?: string;
  /** Translation key; "common.cancel" when absent, and the empty text hides the cancel button. */
  cancelLabel?: string;
}

export const DEFAULT_CONFIRM_LABEL = 'common.delete';
export const DEFAULT_CANCEL_LABEL = 'common.cancel';

interface ConfirmDialogState {
  isOpen: boolean;
  title: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  resolver: ((result: boolean) => void) | null;
}

export const ConfirmDialogStore = signalStore(
  { providedIn: 'root' },
  withState<ConfirmDialogState>({
    isOpen: false,
    title: '',
    message: '',
    confirmLabel: DEFAULT_CONFIRM_LABEL,
    cancelLabel: DEFAULT_CANCEL_LABEL,
    resolver: null,
  }),
  withComputed(({ isOpen }) => ({ isVisible: computed(() => isOpen()) })),
  withMethods((store) => ({
    confirm(options: ConfirmOptions): Promise<boolean> {
      // One question at a time: an older caller is never left waiting.
      store.resolver()?.(false);
      return new Promise<boolean>((resolve) =>
        patchState(store, {
          isOpen: true,
          title: options.title,
          message: options.message,
          confirmLabel: options.confirmLabel ?? DEFAULT_CONFIRM_LABEL,
          cancelLabel: options.cancelLabel ?? DEFAULT_CANCEL_LABEL,
          resolver: resolve,
        }),
      );
    },
    resolve(result: boolean): void {
      store.resolver()?.(result);
      patchState(store, { isOpen: false, resolver: null });
    },
  })),
);
export type ConfirmDialogStore = InstanceType<typeof ConfirmDialogStore>;

import { computed } from '@angular/core';
import { patchState, signalStore, withComputed, withMethods, withState } from '@ngrx/signals';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
  id: string;
  /** Shown unchanged: callers translate it. */
  message: string;
  type: ToastType;
  /** Milliseconds until the toast removes itself; 0 or less keeps it until dismissed. */
  duration: number;
}

export const DEFAULT_TOAST_DURATION = 5000;

function newId(): string {
  // randomUUID exists only in secure contexts; the desktop scheme is one, a plain http page may not be.
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

export const ToastStore = signalStore(
  { providedIn: 'root' },
  withState<{ toasts: Toast[] }>({ toasts: [] }),
  withComputed(({ toasts }) => ({
    hasToasts: computed(() => toasts().length > 0),
    toastCount: computed(() => toasts().length),
  })),
  withMethods((store) => {
    const dismiss = (id: string): void => {
      // A late timer or a repeated press must not disturb the list.
      if (!store.toasts().some((t) => t.id === id)) return;
      patchState(store, ({ toasts }) => ({ toasts: toasts.filter((t) => t.id !== id) }));
    };
    const show = (message: string, type: ToastType = 'info', duration: number = DEFAULT_TOAST_DURATION): void => {
      const toast: Toast = { id: newId(), message, type, duration };
      patchState(store, ({ toasts }) => ({ toasts: [...toasts, toast] }));
      if (duration > 0) setTimeout(() => dismiss(toast.id), duration);
    };
    return {
      show,
      dismiss,
      success: (message: string, duration = DEFAULT_TOAST_DURATION) => show(message, 'success', duration),
      error: (message: string, duration = DEFAULT_TOAST_DURATION) => show(message, 'error', duration),
      warning: (message: string, duration = DEFAULT_TOAST_DURATION) => show(message, 'warning', duration),
      info: (message: string, duration = DEFAULT_TOAST_DURATION) => show(message, 'info', duration),
      clear: (): void => {
        if (store.toasts().length) patchState(store, { toasts: [] });
      },
    };
  }),
);
export type ToastStore = InstanceType<typeof ToastStore>;

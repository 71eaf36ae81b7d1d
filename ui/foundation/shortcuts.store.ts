import { DOCUMENT, DestroyRef, computed, inject } from '@angular/core';
import { patchState, signalStore, withComputed, withHooks, withMethods, withProps, withState } from '@ngrx/signals';

import { isMac } from '../kit/format-shortcut';
import { LoggerService } from './logger.service';

export const SHORTCUT_ACTIONS = {
  CREATE_TASK: 'create-task',
  CREATE_FEATURE: 'create-feature',
} as const;

export const SHORTCUT_CONTEXTS = {
  KANBAN: 'kanban',
  PROJECTS: 'projects',
  FEATURES: 'features',
  GLOBAL: 'global',
} as const;

export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[keyof typeof SHORTCUT_ACTIONS];
export type ShortcutContext = (typeof SHORTCUT_CONTEXTS)[keyof typeof SHORTCUT_CONTEXTS];

export interface Shortcut {
  id: string;
  /** The physical key as KeyboardEvent.code names it. */
  key: string;
  /** Command on macOS, Control elsewhere. */
  withModifier?: boolean;
  withShift?: boolean;
  withAlt?: boolean;
  contextId: string;
  /** Translation key of the action's description. */
  description: string;
}

export const DEFAULT_SHORTCUTS: readonly Shortcut[] = [
  {
    id: SHORTCUT_ACTIONS.CREATE_TASK,
    key: 'KeyN',
    withModifier: true,
    contextId: SHORTCUT_CONTEXTS.KANBAN,
    description: 'shortcuts.createTask',
  },
  {
    id: SHORTCUT_ACTIONS.CREATE_FEATURE,
    key: 'KeyN',
    withModifier: true,
    contextId: SHORTCUT_CONTEXTS.FEATURES,
    description: 'shortcuts.createFeature',
  },
];

export type ShortcutHandler = () => void;

/** Whether the focused element takes typed text, so that its keys are left to it. */
export function isEditableElement(element: Element | null | undefined): boolean {
  if (!element) return false;
  if ((element as HTMLInputElement).disabled) return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element.getAttribute('contenteditable') === 'true' || element.getAttribute('role') === 'textbox';
}

/** Whether a key press matches a shortcut on the given platform. */
export function matchesShortcut(event: KeyboardEvent, shortcut: Shortcut, mac: boolean): boolean {
  if (event.code !== shortcut.key) return false;
  const command = mac ? event.metaKey : event.ctrlKey;
  if (shortcut.withModifier) {
    if (!command) return false;
  } else if (event.metaKey || event.ctrlKey) {
    return false;
  }
  return event.shiftKey === !!shortcut.withShift && event.altKey === !!shortcut.withAlt;
}

interface ShortcutsState {
  shortcuts: readonly Shortcut[];
  activeContextId: string | null;
}

export const ShortcutsStore = signalStore(
  { providedIn: 'root' },
  withState<ShortcutsState>({ shortcuts: DEFAULT_SHORTCUTS, activeContextId: null }),
  withComputed(({ shortcuts, activeContextId }) => ({
    activeShortcuts: computed(() => {
      const active = activeContextId();
      if (active === null) return [];
      return shortcuts().filter((s) => s.contextId === active || s.contextId === SHORTCUT_CONTEXTS.GLOBAL);
    }),
  })),
  withProps(() => ({
    _handlers: new Map<string, ShortcutHandler>(),
    _logger: inject(LoggerService).withContext('Shortcuts'),
    _document: inject(DOCUMENT),
  })),
  withMethods((store) => ({
    setActiveContext(contextId: string): void {
      patchState(store, { activeContextId: contextId });
    },
    clearActiveContext(): void {
      patchState(store, { activeContextId: null });
    },
    /** One handler per shortcut id; the answer removes it. */
    registerHandler(shortcutId: string, handler: ShortcutHandler): () => void {
      store._handlers.set(shortcutId, handler);
      return () => {
        // A later registration for the same id is not removed by an earlier one's cleanup.
        if (store._handlers.get(shortcutId) === handler) store._handlers.delete(shortcutId);
      };
    },
    handleKeyEvent(event: KeyboardEvent): boolean {
      if (isEditableElement(store._document.activeElement)) return false;
      const mac = isMac();
      for (const shortcut of store.activeShortcuts()) {
        if (!matchesShortcut(event, shortcut, mac)) continue;
        const handler = store._handlers.get(shortcut.id);
        if (!handler) continue;
        event.preventDefault();
        event.stopPropagation();
        try {
          handler();
        } catch (error) {
          store._logger.error(`Error executing shortcut handler for "${shortcut.id}"`, error);
        }
        return true;
      }
      return false;
    },
  })),
  withHooks({
    onInit(store) {
      const view = store._document.defaultView;
      if (!view) return;
      // Capture phase: the store sees the key before any element does; kept for the whole run.
      const listener = (event: KeyboardEvent) => store.handleKeyEvent(event);
      store._document.addEventListener('keydown', listener, true);
      inject(DestroyRef).onDestroy(() => store._document.removeEventListener('keydown', listener, true));
    },
  }),
);

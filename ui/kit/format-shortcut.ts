/** Whether the interface runs on an Apple platform (Command rather than Control). */
export function isMac(): boolean {
  if (typeof navigator === 'undefined' || !navigator) return false;
  const hints = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  if (hints) return hints.platform === 'macOS';
  const agent = navigator.userAgent ?? '';
  return ['Macintosh', 'MacIntel', 'MacPPC', 'Mac68K', 'iPhone', 'iPad', 'iPod'].some((name) => agent.includes(name));
}

/** Labels of key names: [on an Apple platform, elsewhere]. */
export const SHORTCUT_KEY_LABELS: Readonly<Record<string, readonly [string, string]>> = {
  Cmd: ['⌘', 'Ctrl'],
  Ctrl: ['⌃', 'Ctrl'],
  Alt: ['⌥', 'Alt'],
  Shift: ['⇧', 'Shift'],
  Enter: ['↵', '↵'],
  Backspace: ['⌫', '⌫'],
  Delete: ['⌦', '⌦'],
  Escape: ['Esc', 'Esc'],
  Tab: ['⇥', '⇥'],
  ArrowUp: ['↑', '↑'],
  ArrowDown: ['↓', '↓'],
  ArrowLeft: ['←', '←'],
  ArrowRight: ['→', '→'],
};

/** "Cmd+K" → "⌘K" on an Apple platform, "Ctrl+K" elsewhere. */
export function formatShortcut(shortcut: string, mac: boolean = isMac()): string {
  const parts = shortcut.split('+').map((part) => {
    const labels = Object.prototype.hasOwnProperty.call(SHORTCUT_KEY_LABELS, part) ? SHORTCUT_KEY_LABELS[part] : undefined;
    return labels ? labels[mac ? 0 : 1] : part.toUpperCase();
  });
  return parts.join(mac ? '' : '+');
}

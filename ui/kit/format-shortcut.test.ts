import { formatShortcut, isMac } from './format-shortcut';

describe('formatShortcut', () => {
  it.each([
    ['Cmd+K', '⌘K', 'Ctrl+K'],
    ['Cmd+Shift+Enter', '⌘⇧↵', 'Ctrl+Shift+↵'],
    ['Alt+x', '⌥X', 'Alt+X'],
    ['Ctrl+Backspace', '⌃⌫', 'Ctrl+⌫'],
    ['Escape', 'Esc', 'Esc'],
    ['Tab+Delete+ArrowUp+ArrowDown+ArrowLeft+ArrowRight', '⇥⌦↑↓←→', '⇥+⌦+↑+↓+←+→'],
    ['toString+constructor', 'TOSTRINGCONSTRUCTOR', 'TOSTRING+CONSTRUCTOR'],
  ])('%s reads %s on an Apple platform and %s elsewhere', (shortcut, mac, other) => {
    expect(formatShortcut(shortcut, true)).toBe(mac);
    expect(formatShortcut(shortcut, false)).toBe(other);
  });
});

describe('isMac', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    delete (navigator as unknown as { userAgentData?: unknown }).userAgentData;
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
  ])('reads the user agent %s as %s without client hints', (agent, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(isMac()).toBe(expected);
  });

  it('trusts client hints over the user agent', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh)');
    Object.defineProperty(navigator, 'userAgentData', { value: { platform: 'Windows' }, configurable: true });
    expect(isMac()).toBe(false);
    Object.defineProperty(navigator, 'userAgentData', { value: { platform: 'macOS' }, configurable: true });
    expect(isMac()).toBe(true);
  });

  it('formats for the running platform by default', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh)');
    expect(formatShortcut('Cmd+N')).toBe('⌘N');
  });
});

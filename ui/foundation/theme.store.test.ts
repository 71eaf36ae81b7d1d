import { TestBed } from '@angular/core/testing';

import { PreferencesStore } from './preferences.store';
import { DARK_SCHEME_QUERY, ThemeStore, effectiveThemeOf } from './theme.store';

/** jsdom has no system appearance; this stands in for the operating system's setting. */
class FakeSystemAppearance {
  dark = false;
  readonly queries: string[] = [];
  private readonly listeners = new Set<(event: MediaQueryListEvent) => void>();

  install(): void {
    window.matchMedia = (query: string) => {
      this.queries.push(query);
      const appearance = this;
      return {
        media: query,
        get matches() {
          return appearance.dark;
        },
        addEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => this.listeners.add(listener),
        removeEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) =>
          this.listeners.delete(listener),
      } as unknown as MediaQueryList;
    };
  }

  switchTo(dark: boolean): void {
    this.dark = dark;
    for (const listener of this.listeners) listener({ matches: dark } as MediaQueryListEvent);
  }

  get listenerCount(): number {
    return this.listeners.size;
  }
}

describe('effectiveThemeOf', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['dark', true, 'dark'],
    ['system', false, 'light'],
    ['system', true, 'dark'],
  ] as const)('%s with a dark system %s is %s', (theme, systemDark, expected) => {
    expect(effectiveThemeOf(theme, systemDark)).toBe(expected);
  });
});

describe('ThemeStore', () => {
  let system: FakeSystemAppearance;
  const original = window.matchMedia;
  const isDark = () => document.documentElement.classList.contains('dark');

  beforeEach(() => {
    localStorage.clear();
    document.documentElement.classList.remove('dark');
    system = new FakeSystemAppearance();
    system.install();
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    window.matchMedia = original;
    localStorage.clear();
    document.documentElement.classList.remove('dark');
  });

  async function createStore() {
    const theme = TestBed.inject(ThemeStore);
    const preferences = TestBed.inject(PreferencesStore);
    await vi.waitFor(() => expect(preferences.initialized()).toBe(true));
    TestBed.tick();
    return theme;
  }

  it('follows the system until a theme is chosen, then the choice', async () => {
    const theme = await createStore();
    expect(system.queries).toContain(DARK_SCHEME_QUERY);
    expect([theme.effectiveTheme(), isDark()]).toEqual(['light', false]);

    await theme.setTheme('dark');
    TestBed.tick();
    expect([theme.effectiveTheme(), isDark()]).toEqual(['dark', true]);

    await theme.setTheme('system');
    TestBed.tick();
    expect([theme.effectiveTheme(), isDark()]).toEqual(['light', false]);

    system.switchTo(true);
    TestBed.tick();
    expect([theme.systemPrefersDark(), theme.effectiveTheme(), isDark()]).toEqual([true, 'dark', true]);

    await theme.setTheme('light');
    TestBed.tick();
    expect([theme.effectiveTheme(), isDark()]).toEqual(['light', false]);
  });

  it('starts dark on a dark system and applies a stored theme once loaded', async () => {
    system.dark = true;
    localStorage.setItem('user-preferences', '{"theme":"light"}');
    const theme = await createStore();
    expect([theme.effectiveTheme(), isDark()]).toEqual(['light', false]);
    expect(TestBed.inject(PreferencesStore).theme()).toBe('light');
  });

  it('stops listening to the system when the application ends', async () => {
    await createStore();
    expect(system.listenerCount).toBe(1);
    TestBed.resetTestingModule();
    expect(system.listenerCount).toBe(0);
  });
});

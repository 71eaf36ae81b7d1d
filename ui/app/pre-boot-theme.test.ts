/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// The inline script of the entry page, run as the page runs it: before anything else.
const entryPage = readFileSync(resolve(process.cwd(), 'ui/index.html'), 'utf8');
const script = /<script>([\s\S]*?)<\/script>/.exec(entryPage)![1];

describe('pre-boot theme script', () => {
  const original = window.matchMedia;
  let systemDark = false;

  beforeEach(() => {
    localStorage.clear();
    document.documentElement.classList.remove('dark');
    window.matchMedia = (query: string) =>
      ({ media: query, matches: query === '(prefers-color-scheme: dark)' && systemDark }) as MediaQueryList;
  });
  afterEach(() => {
    window.matchMedia = original;
    localStorage.clear();
    document.documentElement.classList.remove('dark');
    vi.restoreAllMocks();
  });

  const run = () => new Function(script)();

  it.each([
    { stored: null, system: false, dark: false },
    { stored: null, system: true, dark: true },
    { stored: '{"theme":"dark"}', system: false, dark: true },
    { stored: '{"theme":"light"}', system: true, dark: false },
    { stored: '{"theme":"system"}', system: true, dark: true },
    { stored: '{"theme":""}', system: true, dark: true },
    { stored: '{"language":"en"}', system: true, dark: true },
    { stored: 'null', system: true, dark: true },
    { stored: '{not json', system: true, dark: false },
  ])('stored $stored on a dark system $system starts dark: $dark', ({ stored, system, dark }) => {
    systemDark = system;
    if (stored !== null) localStorage.setItem('user-preferences', stored);
    expect(run).not.toThrow();
    expect(document.documentElement.classList.contains('dark')).toBe(dark);
  });

  it('never removes the class and survives a storage that cannot be read', () => {
    document.documentElement.classList.add('dark');
    localStorage.setItem('user-preferences', '{"theme":"light"}');
    run();
    expect(document.documentElement.classList.contains('dark')).toBe(true);

    document.documentElement.classList.remove('dark');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    systemDark = true;
    expect(run).not.toThrow();
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});

/// <reference types="node" />
import tailwind from '@tailwindcss/postcss';
import Beasties from 'beasties';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import postcss from 'postcss';

const STYLESHEET = resolve(process.cwd(), 'ui/styles.css');

/** Compiles the global stylesheet with the given utility classes in use. */
async function compile(classes: string[]): Promise<string> {
  const dir = mkdtempSync(join(tmpdir(), 'styles-'));
  writeFileSync(join(dir, 'probe.html'), `<div class="${classes.join(' ')}"></div>`);
  const source = `@source "${dir}/probe.html";\n${readFileSync(STYLESHEET, 'utf8')}`;
  const result = await postcss([tailwind({ base: dir, optimize: false })]).process(source, { from: STYLESHEET });
  return result.css;
}

/** The declarations of every rule whose selector list is exactly `selector`, minified or not. */
function declarations(css: string, selector: string): Map<string, string> {
  const found = new Map<string, string>();
  postcss.parse(css).walkRules((rule) => {
    if (rule.selectors.map((s) => s.trim()).join(', ') !== selector) return;
    rule.walkDecls((d) => void found.set(d.prop, d.value.replace(/\s+/g, ' ').trim()));
  });
  return found;
}

/** Light values: the framework's `:root, :host` rule (the inliner keeps only `:root`) and our own `:root`. */
const lightRoot = (css: string) => new Map([...declarations(css, ':root, :host'), ...declarations(css, ':root')]);

const tokens: [string, string, string][] = [
  ['--color-background', '#f5f5f7', '#1c1c1e'],
  ['--color-surface', '#ffffff', '#2c2c2e'],
  ['--color-surface-elevated', '#ffffff', '#3a3a3c'],
  ['--color-text-primary', '#1d1d1f', '#f5f5f7'],
  ['--color-text-secondary', '#6e6e73', '#a1a1a6'],
  ['--color-text-tertiary', '#86868b', '#6e6e73'],
  ['--color-border', '#d2d2d7', '#3a3a3c'],
  ['--color-primary', '#007aff', '#0a84ff'],
  ['--color-success', '#34c759', '#30d158'],
  ['--color-warning', '#ff9500', '#ff9f0a'],
  ['--color-error', '#ff3b30', '#ff453a'],
  ['--color-backlog', '#8e8e93', '#98989d'],
  ['--color-story', '#0ea5e9', '#38bdf8'],
  ['--color-running', '#007aff', '#0a84ff'],
  ['--color-review', '#af52de', '#bf5af2'],
  ['--color-done', '#34c759', '#30d158'],
  ['--shadow-sm', '0 1px 2px rgba(0, 0, 0, 0.04)', '0 1px 2px rgba(0, 0, 0, 0.3)'],
  ['--shadow-md', '0 4px 12px rgba(0, 0, 0, 0.08)', '0 4px 12px rgba(0, 0, 0, 0.4)'],
  ['--shadow-lg', '0 8px 24px rgba(0, 0, 0, 0.12)', '0 8px 24px rgba(0, 0, 0, 0.5)'],
  ['--code-foreground', '#1d1d1f', '#f5f5f7'],
  ['--code-comment', '#6e6e73', '#7f8c98'],
  ['--code-keyword', '#ad3da4', '#fc5fa3'],
  ['--code-string', '#d12f1b', '#fc6a5d'],
  ['--code-function', '#4b21b0', '#a167e6'],
  ['--code-number', '#272ad8', '#d0bf69'],
  ['--code-operator', '#1d1d1f', '#f5f5f7'],
  ['--code-variable', '#0f68a0', '#5dd8ff'],
  ['--code-punctuation', '#6e6e73', '#a1a1a6'],
  ['--code-selector', '#326d74', '#6bdfff'],
  ['--code-tag', '#ad3da4', '#fc5fa3'],
];

describe('global stylesheet', () => {
  let css: string;
  beforeAll(async () => {
    css = await compile(['bg-surface', 'text-text-primary', 'border-border', 'bg-primary/10', 'shadow-lg', 'rounded-lg', 'dark:bg-red-500']);
  });

  it('gives every token a light value on the root and a dark value under the class dark', () => {
    const light = lightRoot(css);
    const dark = declarations(css, '*:root:is(.dark)');
    for (const [token, lightValue, darkValue] of tokens) {
      expect(light.get(token), token).toBe(lightValue);
      expect(dark.get(token), token).toBe(darkValue);
    }
  });

  it('switches only by the class: dark variants bind to it and nothing reads the system appearance', () => {
    expect(css).not.toContain('prefers-color-scheme');
    expect(css).toMatch(/\.dark\\:bg-red-500:where\(\.dark, \.dark \*\)/);
  });

  it('has utilities that read the tokens, so a class change re-themes without re-rendering', () => {
    const rules: [RegExp, string][] = [
      [/\.bg-surface \{/, 'var(--color-surface)'],
      [/\.shadow-lg \{/, 'var(--shadow-lg)'],
      [/\.rounded-lg \{/, 'var(--radius-lg)'],
      [/\.bg-primary\\\/10 \{/, 'var(--color-primary) 10%'],
    ];
    for (const [selector, value] of rules) {
      const start = css.search(selector);
      expect(start, String(selector)).toBeGreaterThan(-1);
      expect(css.slice(start, css.indexOf('}', css.indexOf(value, start)) + 1), String(selector)).toContain(value);
    }
  });

  it('keeps the page colours of both themes in the critical rules inlined into the entry page', async () => {
    const beasties = new Beasties({ path: tmpdir(), logLevel: 'silent', reduceInlineStyles: true });
    const html = await beasties.process(`<html><head><style>${css}</style></head><body><app-root></app-root></body></html>`);
    const inlined = html.slice(html.indexOf('<style>') + '<style>'.length, html.indexOf('</style>'));
    expect(declarations(inlined, '*:root:is(.dark)').get('--color-background')).toBe('#1c1c1e');
    expect(lightRoot(inlined).get('--color-background')).toBe('#f5f5f7');
    expect(lightRoot(inlined).get('--code-foreground')).toBe('#1d1d1f');
    const page = declarations(inlined, 'html');
    expect([page.get('background-color'), page.get('color')]).toEqual(['var(--color-background)', 'var(--color-text-primary)']);
    expect(declarations(inlined, '*').get('scrollbar-color')).toBe('var(--color-border) transparent');
    expect(declarations(inlined, 'body').get('font-family')).toBe('var(--font-sans)');
  });

  const globalRules: [string, string, string][] = [
    ['.lib-tooltip-panel', 'pointer-events', 'none'],
    ['.lib-tooltip-panel > *', 'pointer-events', 'auto'],
    ['.cdk-drag-preview', 'box-shadow', 'var(--shadow-lg)'],
    ['.cdk-drag-placeholder', 'opacity', '0.4'],
    ['.cdk-drag-placeholder', 'border', '2px dashed var(--color-primary)'],
    ['.prose-chat', 'line-height', '1.6'],
    ['.prose-chat th, .prose-chat tr:nth-child(even)', 'background-color', 'var(--color-surface)'],
    ['.prose-chat .code-block-wrapper', 'background-color', '#1e1e1e'],
    ['.prose-chat .code-block-lang', 'text-transform', 'uppercase'],
    ['.prose-chat pre', 'color', '#d4d4d4'],
    ['.prose-chat pre[class*="language-"], .prose-chat pre[class*="language-"] code[class*="language-"]', 'color', '#d4d4d4'],
    ['code[class*="language-"], pre[class*="language-"]', 'color', 'var(--code-foreground)'],
    ['.token.string', 'color', 'var(--code-string)'],
    ['.token.comment, .token.prolog, .token.doctype, .token.cdata', 'font-style', 'italic'],
    ['body.cursor-col-resize, body.cursor-col-resize *', 'cursor', 'col-resize'],
  ];
  it.each(globalRules)('%s sets %s to %s', (selector, property, value) => {
    expect(declarations(css, selector).get(property)).toBe(value);
  });

  it('the resize cursor overrides the elements\' own cursors', () => {
    let important = false;
    postcss.parse(css).walkDecls('cursor', (d) => {
      if ((d.parent as postcss.Rule).selector.includes('body.cursor-col-resize *')) important = !!d.important;
    });
    expect(important).toBe(true);
  });
});

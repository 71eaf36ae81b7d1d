/// <reference types="node" />
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';

import { PreferencesStore } from '../foundation/preferences.store';
import { HeaderComponent } from './header.component';
import { testingTranslations, translationTable } from '../testing/translation-testing';

const table = translationTable;

@Component({
  imports: [HeaderComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<lib-header />`,
})
class PageWithHeaderComponent {}

describe('lib-header', () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.classList.remove('dark');
    TestBed.configureTestingModule({
      imports: [
        testingTranslations(),
      ],
      providers: [
        provideRouter([
          { path: 'projects', component: PageWithHeaderComponent },
          { path: 'projects/:id/board', component: PageWithHeaderComponent },
          { path: 'elsewhere', component: PageWithHeaderComponent },
        ]),
      ],
    });
  });
  afterEach(() => {
    localStorage.clear();
    document.documentElement.classList.remove('dark');
  });

  async function open(url: string) {
    const harness = await RouterTestingHarness.create(url);
    await harness.fixture.whenStable();
    const root = harness.routeNativeElement as HTMLElement;
    return { harness, root, link: root.querySelector<HTMLAnchorElement>('a.header__link')! };
  }

  it.each([
    ['/projects', true],
    ['/projects/p1/board', true],
    ['/elsewhere', false],
  ])('on %s the projects link is active: %s', async (url, active) => {
    const { root, link } = await open(url);
    expect(root.querySelector('.header__brand')!.textContent).toBe('Varnu');
    expect(link.getAttribute('href')).toBe('/projects');
    expect(link.textContent!.trim()).toBe('Projets');
    expect(link.classList.contains('header__link--active')).toBe(active);
  });

  it('holds the two controls, which switch the language and the theme', async () => {
    const { harness, root, link } = await open('/projects');
    const groups = [...root.querySelectorAll('[role="radiogroup"]')];
    expect(groups.map((g) => g.getAttribute('aria-label'))).toEqual(['Sélection du thème', 'Language selection']);
    const options = (group: Element) =>
      [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')].map((b) => [
        b.getAttribute('aria-label'),
        b.getAttribute('aria-checked'),
      ]);
    expect(options(groups[0])).toEqual([
      ['Clair', 'false'],
      ['Système', 'true'],
      ['Sombre', 'false'],
    ]);
    expect(options(groups[1])).toEqual([
      ['FR', 'true'],
      ['EN', 'false'],
    ]);
    const preferences = TestBed.inject(PreferencesStore);
    await vi.waitFor(() => expect(preferences.initialized()).toBe(true));

    groups[1].querySelectorAll<HTMLButtonElement>('[role="radio"]')[1].click();
    await harness.fixture.whenStable();
    expect(link.textContent!.trim()).toBe('Projects');
    expect(groups[0].getAttribute('aria-label')).toBe('Theme selection');
    expect(options(groups[0]).map(([label]) => label)).toEqual(['Light', 'System', 'Dark']);
    expect(options(groups[1])).toEqual([
      ['FR', 'false'],
      ['EN', 'true'],
    ]);

    groups[0].querySelectorAll<HTMLButtonElement>('[role="radio"]')[2].click();
    await harness.fixture.whenStable();
    expect(options(groups[0])[2]).toEqual(['Dark', 'true']);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(JSON.parse(localStorage.getItem('user-preferences')!)).toEqual({ language: 'en', theme: 'dark' });
  });

  it('puts the stored language into effect once the preferences have loaded', async () => {
    document.documentElement.lang = 'en';
    localStorage.setItem('user-preferences', '{"language":"en","theme":"dark"}');
    const { harness, link } = await open('/projects');
    const preferences = TestBed.inject(PreferencesStore);
    await vi.waitFor(() => expect(preferences.initialized()).toBe(true));
    await harness.fixture.whenStable();
    expect(link.textContent!.trim()).toBe('Projects');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    // The document's language attribute is the entry page's and does not follow.
    expect(document.documentElement.lang).toBe('en');
  });
});

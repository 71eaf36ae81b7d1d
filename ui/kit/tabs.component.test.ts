/// <reference types="node" />
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { RouterOutlet, provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { TranslocoService } from '@jsverse/transloco';

import { Tab, TabsComponent } from './tabs.component';
import { testingTranslations, translationTable } from '../testing/translation-testing';

const table = translationTable;

@Component({
  imports: [TabsComponent, RouterOutlet],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<lib-tabs [tabs]="tabs" /><router-outlet />`,
})
class LayoutComponent {
  readonly tabs: Tab[] = [
    { label: 'project.tabs.board', route: 'board' },
    { label: 'project.tabs.features', route: 'features' },
  ];
}

@Component({ template: 'page', changeDetection: ChangeDetectionStrategy.OnPush })
class PageComponent {}

describe('lib-tabs', () => {
  beforeEach(() => {
    TestBed.configureTestingModule({
      imports: [
        testingTranslations(),
      ],
      providers: [
        provideRouter([
          {
            path: 'projects/:id',
            component: LayoutComponent,
            children: [
              { path: 'board', component: PageComponent },
              { path: 'features', component: PageComponent },
            ],
          },
        ]),
      ],
    });
  });

  it('links relative to the holding page and marks the active tab', async () => {
    TestBed.inject(TranslocoService).setActiveLang('en');
    const harness = await RouterTestingHarness.create('/projects/p1/board');
    await harness.fixture.whenStable();
    const root = harness.routeNativeElement!.ownerDocument.body;
    const nav = root.querySelector('[role="tablist"]')!;
    expect(nav.getAttribute('aria-label')).toBe('Navigation');
    const tabs = [...nav.querySelectorAll<HTMLAnchorElement>('[role="tab"]')];
    const state = () =>
      tabs.map((t) => [t.textContent!.trim(), t.getAttribute('href'), t.getAttribute('aria-selected'), t.tabIndex]);
    expect(state()).toEqual([
      ['Board', '/projects/p1/board', 'true', 0],
      ['Features', '/projects/p1/features', 'false', -1],
    ]);

    tabs[1].click();
    await harness.fixture.whenStable();
    expect(state()).toEqual([
      ['Board', '/projects/p1/board', 'false', -1],
      ['Features', '/projects/p1/features', 'true', 0],
    ]);
    expect(tabs[1].classList).toContain('tabs__tab--active');
  });

  it('reads the labels in French and keeps the English accessible name', async () => {
    const harness = await RouterTestingHarness.create('/projects/p1/features');
    await harness.fixture.whenStable();
    const root = harness.routeNativeElement!.ownerDocument.body;
    const nav = root.querySelector('[role="tablist"]')!;
    expect(nav.getAttribute('aria-label')).toBe('Navigation');
    expect(
      [...nav.querySelectorAll('[role="tab"]')].map((t) => [t.textContent!.trim(), t.getAttribute('aria-selected')]),
    ).toEqual([
      [table('fr').project.tabs.board, 'false'],
      [table('fr').project.tabs.features, 'true'],
    ]);
  });
});

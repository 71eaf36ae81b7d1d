/// <reference types="node" />
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';

import { TestDatabase, createTestDatabase } from '../testing/test-database';
import { AppComponent } from './app.component';
import { routes } from './app.routes';
import { testingTranslations, translationTable } from '../testing/translation-testing';

const table = translationTable;

describe('AppComponent and the route table', () => {
  let t: TestDatabase;
  let fixture: ReturnType<typeof TestBed.createComponent<AppComponent>>;
  let router: Router;
  const root = () => fixture.nativeElement as HTMLElement;
  const pageArea = () => root().querySelector<HTMLElement>('main.app-main')!;

  beforeEach(async () => {
    TestBed.configureTestingModule({
      imports: [
        testingTranslations(),
      ],
      providers: [provideRouter(routes)],
    });
    t = await createTestDatabase();
    fixture = TestBed.createComponent(AppComponent);
    router = TestBed.inject(Router);
    await fixture.whenStable();
  });
  afterEach(() => {
    fixture.destroy();
    t.dispose();
  });

  async function go(url: string) {
    await router.navigateByUrl(url);
    await fixture.whenStable();
  }

  it('lays out the header, the page area with the outlet, and the overlays over everything', () => {
    const shell = root().querySelector('.app-shell')!;
    expect([...shell.children].map((c) => c.tagName.toLowerCase())).toEqual(['lib-header', 'main']);
    expect(pageArea().querySelector('router-outlet')).not.toBeNull();
    expect([...root().children].map((c) => c.tagName.toLowerCase())).toEqual([
      'div',
      'lib-toast-container',
      'lib-confirm-dialog',
    ]);
  });

  it('the root address opens the projects page', async () => {
    await go('/');
    expect(router.url).toBe('/projects');
    expect(pageArea().querySelector('app-projects')).not.toBeNull();
  });

  it.each([
    ['/projects/p1', '/projects/p1/board', 'app-kanban'],
    ['/projects/p1/board', '/projects/p1/board', 'app-kanban'],
    ['/projects/p1/features', '/projects/p1/features', 'app-features'],
  ])('%s opens %s inside the project layout, with the project id', async (url, final, page) => {
    await go(url);
    expect(router.url).toBe(final);
    const routed = pageArea().querySelector(`app-project-layout ${page} > section`)!;
    expect(routed.getAttribute('data-project-id')).toBe('p1');
  });

  it('an address that matches no route leaves the page area empty', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(router.navigateByUrl('/nowhere')).rejects.toThrow(/Cannot match any routes/);
    await fixture.whenStable();
    expect([...pageArea().children].map((c) => c.tagName.toLowerCase())).toEqual(['router-outlet']);
    consoleError.mockRestore();
  });
});

import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { TranslocoTestingModule } from '@jsverse/transloco';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { LOG_DEV_BUILD } from '../foundation/logger.service';
import { ConfirmDialogStore } from '../kit/confirm-dialog.store';
import { ToastStore } from '../kit/toast.store';
import { DatabaseService } from '../persistence/database.service';
import { MigrationService } from '../persistence/migration.service';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { ProjectsComponent } from './projects.component';

const en = JSON.parse(readFileSync(resolve(process.cwd(), 'assets/i18n/en.json'), 'utf8'));
const HOME = '/home/tester';

@Component({ selector: 'app-board-stub', template: 'board' })
class BoardStubComponent {}

describe('ProjectsComponent', () => {
  let t: TestDatabaseHost;
  let picks: ((path: string | null) => void)[];

  const rows = () => t.sqlite.prepare('SELECT name, path FROM projects ORDER BY path').all();

  /** `seed` runs on the migrated database before the page starts. */
  async function render(seed: () => void = () => undefined) {
    TestBed.configureTestingModule({
      imports: [
        ProjectsComponent,
        TranslocoTestingModule.forRoot({
          langs: { en },
          translocoConfig: { availableLangs: ['en'], defaultLang: 'en' },
          preloadLangs: true,
        }),
      ],
      providers: [
        { provide: LOG_DEV_BUILD, useValue: false },
        provideRouter([
          { path: 'projects', component: ProjectsComponent },
          { path: 'projects/:id/board', component: BoardStubComponent },
        ]),
      ],
    });
    await TestBed.inject(DatabaseService).initialize();
    await TestBed.inject(MigrationService).runMigrations();
    seed();
    await TestBed.inject(Router).navigateByUrl('/projects');
    const fixture = TestBed.createComponent(ProjectsComponent);
    fixture.autoDetectChanges();
    await settle(fixture);
    return fixture;
  }

  async function settle(fixture: { whenStable(): Promise<unknown> }) {
    for (let i = 0; i < 5; i++) {
      await new Promise((r) => setTimeout(r, 0));
      await fixture.whenStable();
    }
  }

  /** The folder picker answers when the test says so. */
  function answerPick(path: string | null) {
    picks.shift()!(path);
  }

  const el = (fixture: { nativeElement: unknown }) => fixture.nativeElement as HTMLElement;
  const cardNames = (root: HTMLElement) =>
    [...root.querySelectorAll('app-project-card .project-card__name')].map((n) => n.textContent!.trim());
  const createButton = (root: HTMLElement) =>
    (root.querySelector('lib-add-card button') ?? root.querySelector('lib-button button')) as HTMLButtonElement;
  const errorToasts = () =>
    TestBed.inject(ToastStore)
      .toasts()
      .filter((toast) => toast.type === 'error')
      .map((toast) => toast.message);

  beforeEach(() => {
    t = createTestDatabaseHost();
    picks = [];
    t.host.on('plugin:dialog|open', () => new Promise((res) => picks.push(res)));
    t.host.on('grant_folder_access', () => null);
    for (const name of ['shop', 'blog']) t.fs.mkdir(`${HOME}/${name}`, true);
  });

  afterEach(() => {
    TestBed.resetTestingModule();
    t.dispose();
  });

  async function registerThroughPage(fixture: Awaited<ReturnType<typeof render>>, path: string | null) {
    createButton(el(fixture)).click();
    await settle(fixture);
    answerPick(path);
    await settle(fixture);
  }

  it('shows the empty state, registers a picked folder and leads to its board', async () => {
    const fixture = await render();
    expect(el(fixture).textContent).toContain('No projects');
    expect(el(fixture).textContent).toContain('Create your first project to get started');

    await registerThroughPage(fixture, `${HOME}/shop`);
    expect(rows()).toEqual([{ name: 'shop', path: `${HOME}/shop` }]);
    expect(TestBed.inject(Router).url).toMatch(/^\/projects\/[0-9a-f-]{36}\/board$/);
    expect(t.sqlite.prepare('SELECT last_opened_at FROM projects').get()).toEqual({ last_opened_at: null });
  });

  it('ignores a second press while the picker is open and is ready again after a cancel', async () => {
    const fixture = await render();
    createButton(el(fixture)).click();
    await settle(fixture);
    expect(fixture.componentInstance.isSelectingFolder()).toBe(true);
    await fixture.componentInstance.onCreateProject();
    expect(t.host.callsOf('plugin:dialog|open')).toHaveLength(1);

    answerPick(null);
    await settle(fixture);
    expect(fixture.componentInstance.isSelectingFolder()).toBe(false);
    expect(createButton(el(fixture)).disabled).toBe(false);
    expect(rows()).toEqual([]);
    expect(TestBed.inject(Router).url).toBe('/projects');
  });

  it.each([
    ['a folder already registered', 'shop', 'This folder is already associated with a project'],
    ['a folder that does not exist', 'gone', 'The selected folder does not exist'],
    ['a folder without write permission', 'blog', 'You do not have write permissions on this folder'],
  ])('refuses %s with its toast and stays on the page', async (_case, folder, message) => {
    const fixture = await render();
    await registerThroughPage(fixture, `${HOME}/shop`);
    await TestBed.inject(Router).navigateByUrl('/projects');
    t.fs.failOn('write_text_file', (p) => p.startsWith(`${HOME}/blog/`));

    await registerThroughPage(fixture, `${HOME}/${folder}`);
    expect(errorToasts()).toEqual([message]);
    expect(TestBed.inject(Router).url).toBe('/projects');
    expect(cardNames(el(fixture))).toEqual(['shop']);
    expect(rows()).toHaveLength(1);
    expect(fixture.componentInstance.isSelectingFolder()).toBe(false);
  });

  it('a registration the database refuses shows an error toast and no card', async () => {
    const fixture = await render();
    t.sqlite.exec("CREATE TRIGGER no_insert BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    await registerThroughPage(fixture, `${HOME}/shop`);
    expect(errorToasts()).toEqual([expect.stringContaining('disk full')]);
    expect(el(fixture).querySelector('app-project-card')).toBeNull();
    expect(el(fixture).textContent).toContain('No projects');
  });

  it('opens a project: records the time and goes to its board', async () => {
    const fixture = await render(() =>
      t.sqlite
        .prepare("INSERT INTO projects (id, name, path, created_at) VALUES ('p1', 'shop', ?, '2025-01-01T00:00:00.000Z')")
        .run(`${HOME}/shop`),
    );
    expect(el(fixture).textContent).toContain('My Projects');
    expect(el(fixture).querySelector('.project-card__path')!.getAttribute('title')).toBe(`${HOME}/shop`);
    (el(fixture).querySelector('app-project-card [role="button"]') as HTMLElement).click();
    await settle(fixture);
    expect(TestBed.inject(Router).url).toBe('/projects/p1/board');
    expect(t.sqlite.prepare('SELECT last_opened_at FROM projects').get()).toEqual({
      last_opened_at: expect.stringMatching(/^\d{4}-/),
    });
  });

  it('deletes after the confirmation only; a refused deletion keeps the card with an error toast', async () => {
    const fixture = await render(() => {
      const insert = t.sqlite.prepare(
        "INSERT INTO projects (id, name, path, created_at) VALUES (?, ?, ?, '2025-01-01T00:00:00.000Z')",
      );
      insert.run('p1', 'shop', `${HOME}/shop`);
      insert.run('p2', 'blog', `${HOME}/blog`);
    });
    const dialog = TestBed.inject(ConfirmDialogStore);
    const deleteButtonOf = (name: string) =>
      [...el(fixture).querySelectorAll('app-project-card')]
        .find((c) => c.textContent!.includes(name))!
        .querySelector('lib-icon-button button') as HTMLButtonElement;

    deleteButtonOf('shop').click();
    await settle(fixture);
    expect(dialog.isOpen()).toBe(true);
    expect(dialog.message()).toBe('Are you sure you want to delete "shop"? The folder will not be deleted.');
    dialog.resolve(false);
    await settle(fixture);
    expect(cardNames(el(fixture)).sort()).toEqual(['blog', 'shop']);
    expect(TestBed.inject(Router).url).toBe('/projects');

    t.sqlite.exec("CREATE TRIGGER no_delete BEFORE DELETE ON projects WHEN old.id = 'p2' BEGIN SELECT RAISE(ABORT, 'locked'); END");
    deleteButtonOf('blog').click();
    await settle(fixture);
    dialog.resolve(true);
    await settle(fixture);
    expect(errorToasts()).toEqual([expect.stringContaining('locked')]);
    expect(cardNames(el(fixture)).sort()).toEqual(['blog', 'shop']);

    deleteButtonOf('shop').click();
    await settle(fixture);
    dialog.resolve(true);
    await settle(fixture);
    expect(cardNames(el(fixture))).toEqual(['blog']);
    expect(t.sqlite.prepare('SELECT id FROM projects').all()).toEqual([{ id: 'p2' }]);
  });
});

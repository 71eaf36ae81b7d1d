import { TestBed } from '@angular/core/testing';
import type { MockInstance } from 'vitest';

import { LOG_DEV_BUILD } from '../foundation/logger.service';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { DatabaseService } from './database.service';
import { MigrationService } from './migration.service';
import { Project } from './project.model';
import { ProjectRepository } from './project.repository';
import { PROJECTS_STORAGE_KEY, ProjectStorage } from './project.storage';

const at = (hour: number) => `2025-03-01T${String(hour).padStart(2, '0')}:00:00.000Z`;

function consoleLines(spy: MockInstance<(...args: unknown[]) => void>): string[] {
  return spy.mock.calls.map((call: unknown[]) => call.filter((a) => typeof a === 'string').join(' '));
}

describe('ProjectRepository and ProjectStorage inside the host', () => {
  let t: TestDatabaseHost;
  let repo: ProjectRepository;
  let storage: ProjectStorage;
  let errors: MockInstance<(...args: unknown[]) => void>;

  beforeEach(async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    t = createTestDatabaseHost();
    TestBed.configureTestingModule({ providers: [{ provide: LOG_DEV_BUILD, useValue: true }] });
    await TestBed.inject(DatabaseService).initialize();
    await TestBed.inject(MigrationService).runMigrations();
    repo = TestBed.inject(ProjectRepository);
    storage = TestBed.inject(ProjectStorage);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    TestBed.resetTestingModule();
    t.dispose();
  });

  const project = (id: string, createdHour: number, openedHour?: number): Project => ({
    id,
    name: `name-${id}`,
    path: `/home/u/${id}`,
    createdAt: at(createdHour),
    ...(openedHour === undefined ? {} : { lastOpenedAt: at(openedHour) }),
  });

  it('lists opened projects latest first, then never-opened ones latest registered first', async () => {
    for (const p of [
      project('never-09', 9),
      project('opened-10', 1, 10),
      project('never-12', 12),
      project('opened-11', 2, 11),
    ]) {
      await repo.create(p);
    }
    expect((await repo.findAll()).map((p) => p.id)).toEqual(['opened-11', 'opened-10', 'never-12', 'never-09']);
    expect((await storage.load()).projects.map((p) => p.id)).toEqual(['opened-11', 'opened-10', 'never-12', 'never-09']);
  });

  it('maps a NULL last_opened_at to a project without lastOpenedAt', async () => {
    await repo.create(project('a', 9));
    const [loaded] = await repo.findAll();
    expect(loaded).toEqual(project('a', 9));
    expect('lastOpenedAt' in loaded).toBe(false);
    expect(t.sqlite.prepare('SELECT last_opened_at FROM projects').get()).toEqual({ last_opened_at: null });
  });

  it('refuses a second project with a stored path and keeps the first row unchanged', async () => {
    await repo.create(project('first', 9));
    const copy = { ...project('second', 10), path: '/home/u/first' };
    await expect(repo.create(copy)).rejects.toMatch(
      /^error returned from database: \(code: 2067\) UNIQUE constraint failed: projects\.path$/,
    );
    expect(t.sqlite.prepare('SELECT id, name, path FROM projects').all()).toEqual([
      { id: 'first', name: 'name-first', path: '/home/u/first' },
    ]);
  });

  it('answers unknown ids without failing', async () => {
    expect(await repo.delete('nope')).toBe(false);
    await expect(repo.updateName('nope', 'x')).resolves.toBeUndefined();
    await expect(repo.updateLastOpenedAt('nope', at(1))).resolves.toBeUndefined();
    expect(await repo.findById('nope')).toBeNull();
  });

  it('forwards every change to the database and never touches local storage', async () => {
    localStorage.removeItem(PROJECTS_STORAGE_KEY);
    const p = project('a', 9);
    await storage.createProject(p);
    await storage.updateProjectName('a', 'Renamed');
    await storage.updateLastOpenedAt('a', at(12));
    await storage.save({ projects: [p] });
    expect(await repo.findById('a')).toEqual({ ...p, name: 'Renamed', lastOpenedAt: at(12) });
    expect(await storage.hasProjectWithPath(p.path)).toBe(true);
    await storage.deleteProject('a');
    expect(await repo.findAll()).toEqual([]);
    expect(localStorage.getItem(PROJECTS_STORAGE_KEY)).toBeNull();
  });

  it('passes write failures on but loads an empty list after the error line', async () => {
    t.sqlite.exec('DROP TABLE projects');
    await expect(storage.createProject(project('a', 9))).rejects.toMatch(/no such table: projects/);
    expect(await storage.load()).toEqual({ projects: [] });
    expect(consoleLines(errors).some((l) => l.includes('[ProjectStorage] Failed to load projects'))).toBe(true);
  });
});

describe('ProjectStorage outside the host', () => {
  let storage: ProjectStorage;
  let warnings: MockInstance<(...args: unknown[]) => void>;

  beforeEach(() => {
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.clear();
    TestBed.configureTestingModule({ providers: [{ provide: LOG_DEV_BUILD, useValue: true }] });
    storage = TestBed.inject(ProjectStorage);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    TestBed.resetTestingModule();
    localStorage.clear();
  });

  it.each([
    ['no stored item', null, false],
    ['a text that is not JSON', '{not json', true],
    ['a JSON null', 'null', false],
    ['a JSON number', '42', false],
    ['a record without projects', '{"other":1}', false],
  ])('loads %s as an empty list', async (_case, stored, warned) => {
    if (stored !== null) localStorage.setItem(PROJECTS_STORAGE_KEY, stored);
    expect((await storage.load()).projects).toEqual([]);
    const line = consoleLines(warnings).find((l) => l.includes('[ProjectStorage] Failed to load from localStorage (projects)'));
    expect(line !== undefined).toBe(warned);
  });

  it('keeps the list as JSON across a reload, in its stored order, without the database', async () => {
    const list: Project[] = [
      { id: '2', name: 'b', path: '/b', createdAt: at(9) },
      { id: '1', name: 'a', path: '/a', createdAt: at(10), lastOpenedAt: at(11) },
    ];
    await storage.createProject(list[0]);
    await storage.save({ projects: list });
    expect(JSON.parse(localStorage.getItem(PROJECTS_STORAGE_KEY)!)).toEqual({ projects: list });
    expect(localStorage.getItem(PROJECTS_STORAGE_KEY)).not.toContain('"lastOpenedAt":null');

    TestBed.resetTestingModule();
    TestBed.configureTestingModule({});
    const reloaded = TestBed.inject(ProjectStorage);
    expect((await reloaded.load()).projects).toEqual(list);
    expect(await reloaded.hasProjectWithPath('/a')).toBe(true);
    expect(await reloaded.hasProjectWithPath('/c')).toBe(false);
  });

  it('logs a refused local-storage write and does not throw', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => storage.saveToLocalStorage({ projects: [] })).not.toThrow();
    expect(consoleLines(errors).some((l) => l.includes('Failed to save to localStorage (projects)'))).toBe(true);
  });
});

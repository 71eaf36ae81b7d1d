import { TestBed } from '@angular/core/testing';

import { LOG_DEV_BUILD } from '../foundation/logger.service';
import { DatabaseService } from '../persistence/database.service';
import { MigrationService } from '../persistence/migration.service';
import { PROJECTS_STORAGE_KEY } from '../persistence/project.storage';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { ProjectStore, nameFromPath, probePath } from './project.store';

const HOME = '/home/tester';

async function startStore(): Promise<InstanceType<typeof ProjectStore>> {
  TestBed.configureTestingModule({ providers: [{ provide: LOG_DEV_BUILD, useValue: true }] });
  await TestBed.inject(DatabaseService).initialize();
  await TestBed.inject(MigrationService).runMigrations();
  const store = TestBed.inject(ProjectStore);
  await store.initialize();
  return store;
}

describe('nameFromPath and the probe path', () => {
  it.each([
    ['/home/u/shop', 'shop'],
    ['/home/u/shop/', 'shop'],
    ['C:\\work\\shop', 'shop'],
    ['C:\\work\\shop\\', 'shop'],
    ['/', 'Unnamed Project'],
    ['', 'Unnamed Project'],
  ])('%j is named %j', (path, name) => {
    expect(nameFromPath(path)).toBe(name);
  });

  it('does not double a trailing slash', () => {
    expect(probePath('/a/b', 17)).toBe('/a/b/.varnu-test-17');
    expect(probePath('/a/b/', 17)).toBe('/a/b/.varnu-test-17');
  });
});

describe('ProjectStore inside the host', () => {
  let t: TestDatabaseHost;
  const rows = () => t.sqlite.prepare('SELECT id, name, path, last_opened_at FROM projects ORDER BY path').all();
  const fsCalls = () => t.host.calls.filter((c) => c.name.startsWith('plugin:fs|'));

  beforeEach(() => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    t = createTestDatabaseHost();
    t.fs.mkdir(`${HOME}/shop`, true);
    t.fs.mkdir(`${HOME}/blog`, true);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    TestBed.resetTestingModule();
    t.dispose();
  });

  it('registers a writable folder: stored, last in the list, no probe file left', async () => {
    const store = await startStore();
    const first = await store.createProject(`${HOME}/blog`);
    const result = await store.createProject(`${HOME}/shop`);
    expect(result.success).toBe(true);
    if (!result.success) return;
    expect(result.project).toMatchObject({ name: 'shop', path: `${HOME}/shop` });
    expect('lastOpenedAt' in result.project).toBe(false);
    expect(store.projects().map((p) => p.name)).toEqual(['blog', 'shop']);
    expect(first.success && store.projectCount()).toBe(2);
    expect(rows()).toEqual([
      { id: expect.any(String), name: 'blog', path: `${HOME}/blog`, last_opened_at: null },
      { id: result.project.id, name: 'shop', path: `${HOME}/shop`, last_opened_at: null },
    ]);
    const probes = fsCalls()
      .filter((c) => c.name === 'plugin:fs|write_text_file')
      .map((c) => String(c.args['path']))
      .filter((p) => !p.startsWith(t.logDir));
    expect(probes).toHaveLength(2);
    expect(probes[1]).toMatch(new RegExp(`^${HOME}/shop/\\.varnu-test-\\d+$`));
    expect([...t.fs.files.keys()].filter((p) => p.includes('.varnu-test-'))).toEqual([]);
  });

  it('takes a given name unchanged, even an empty one', async () => {
    const store = await startStore();
    const result = await store.createProject(`${HOME}/shop`, '');
    expect(result.success && result.project.name).toBe('');
  });

  it.each([
    ['a folder that does not exist', 'missing', () => undefined, 'PATH_NOT_FOUND'],
    ['an existence check that fails', 'shop', (t: TestDatabaseHost) => t.fs.failOn('exists', (p) => p.endsWith('/shop')), 'PATH_NOT_FOUND'],
    ['a folder without write permission', 'shop', (t: TestDatabaseHost) => t.fs.failOn('write_text_file'), 'NO_WRITE_PERMISSION'],
    ['a probe that cannot be removed', 'shop', (t: TestDatabaseHost) => t.fs.failOn('remove'), 'NO_WRITE_PERMISSION'],
  ] as const)('refuses %s and stores nothing', async (_case, folder, arrange, type) => {
    const store = await startStore();
    arrange(t);
    const result = await store.createProject(`${HOME}/${folder}`);
    expect(result).toEqual({ success: false, error: { type } });
    expect(store.projects()).toEqual([]);
    expect(rows()).toEqual([]);
  });

  it('refuses a folder already in the list before touching any file', async () => {
    const store = await startStore();
    const created = await store.createProject(`${HOME}/shop`);
    const before = fsCalls().length;
    const again = await store.createProject(`${HOME}/shop`);
    expect(again).toEqual({
      success: false,
      error: { type: 'PROJECT_EXISTS', existingProject: created.success ? created.project : undefined },
    });
    expect(fsCalls().length).toBe(before);
    expect(rows()).toHaveLength(1);
  });

  it('hides a project whose folder is gone for this run only, and lists it again once it is back', async () => {
    let store = await startStore();
    await store.createProject(`${HOME}/shop`);
    await store.createProject(`${HOME}/blog`);
    t.fs.remove(`${HOME}/shop`);

    TestBed.resetTestingModule();
    store = await startStore();
    expect(store.projects().map((p) => p.name)).toEqual(['blog']);
    expect(rows()).toHaveLength(2);

    t.fs.mkdir(`${HOME}/shop`);
    TestBed.resetTestingModule();
    store = await startStore();
    expect(store.projects().map((p) => p.name).sort()).toEqual(['blog', 'shop']);
  });

  it('drops a project whose existence check fails', async () => {
    let store = await startStore();
    await store.createProject(`${HOME}/shop`);
    t.fs.failOn('exists');
    TestBed.resetTestingModule();
    store = await startStore();
    expect(store.isEmpty()).toBe(true);
  });

  it('a registration the database refuses for a hidden row shows that stored project, never a copy', async () => {
    let store = await startStore();
    const original = await store.createProject(`${HOME}/shop`);
    t.fs.remove(`${HOME}/shop`);
    TestBed.resetTestingModule();
    store = await startStore();
    expect(store.isEmpty()).toBe(true);

    t.fs.mkdir(`${HOME}/shop`);
    const result = await store.createProject(`${HOME}/shop`);
    expect(result).toEqual({
      success: false,
      error: { type: 'PROJECT_EXISTS', existingProject: original.success ? original.project : undefined },
    });
    expect(store.projects()).toEqual(original.success ? [original.project] : []);
    expect(rows()).toHaveLength(1);
  });

  it('a registration the database refuses otherwise rejects and leaves the list as it was', async () => {
    const store = await startStore();
    await store.createProject(`${HOME}/blog`);
    const before = store.projects();
    t.sqlite.exec("CREATE TRIGGER no_insert BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    await expect(store.createProject(`${HOME}/shop`)).rejects.toMatch(/disk says no/);
    expect(store.projects()).toEqual(before);
  });

  it('opening records the time in the list and the row, keeping the order', async () => {
    const store = await startStore();
    await store.createProject(`${HOME}/blog`);
    const shop = await store.createProject(`${HOME}/shop`);
    const id = shop.success ? shop.project.id : '';
    const opened = await store.openProject(id);
    expect(opened.lastOpenedAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(store.projects().map((p) => p.name)).toEqual(['blog', 'shop']);
    expect(store.getProjectById(id)).toEqual(opened);
    expect(t.sqlite.prepare('SELECT last_opened_at FROM projects WHERE id = ?').get(id)).toEqual({
      last_opened_at: opened.lastOpenedAt,
    });
    await expect(store.openProject('ghost')).rejects.toThrow(new Error('Project not found: ghost'));
  });

  it('renames in the list and the row; the same name writes nothing', async () => {
    const store = await startStore();
    const shop = await store.createProject(`${HOME}/shop`);
    const id = shop.success ? shop.project.id : '';
    await store.updateProjectName(id, 'Shop');
    expect(store.getProjectById(id)?.name).toBe('Shop');
    const before = t.statements.length;
    await store.updateProjectName(id, 'Shop');
    await store.updateProjectName('ghost', 'x');
    expect(t.statements.length).toBe(before);
    expect(rows()).toEqual([expect.objectContaining({ name: 'Shop' })]);
  });

  it('deleting removes the row only; its tickets stay in the database', async () => {
    const store = await startStore();
    const shop = await store.createProject(`${HOME}/shop`);
    const id = shop.success ? shop.project.id : '';
    t.sqlite.prepare("INSERT INTO tickets (id, project_id, title, status) VALUES ('t1', ?, 'T', 'ideas')").run(id);
    await store.deleteProject(id);
    expect(store.isEmpty()).toBe(true);
    expect(rows()).toEqual([]);
    expect(t.sqlite.prepare('SELECT id FROM tickets').all()).toEqual([{ id: 't1' }]);
    expect(t.fs.exists(`${HOME}/shop`)).toBe(true);
  });

  it('a deletion the database refuses puts the project back where it stood and rejects', async () => {
    const store = await startStore();
    for (const name of ['blog', 'shop']) await store.createProject(`${HOME}/${name}`);
    t.fs.mkdir(`${HOME}/docs`);
    await store.createProject(`${HOME}/docs`);
    const before = store.projects();
    t.sqlite.exec("CREATE TRIGGER no_delete BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'locked'); END");
    await expect(store.deleteProject(before[1].id)).rejects.toMatch(/locked/);
    expect(store.projects()).toEqual(before);
    expect(rows()).toHaveLength(3);
  });

  it('initialize loads once; a second call during the first shares it', async () => {
    TestBed.configureTestingModule({});
    await TestBed.inject(DatabaseService).initialize();
    await TestBed.inject(MigrationService).runMigrations();
    const store = TestBed.inject(ProjectStore);
    const selectsBefore = t.statements.filter((s) => s.startsWith('SELECT * FROM projects')).length;
    await Promise.all([store.initialize(), store.initialize()]);
    await store.initialize();
    expect(t.statements.filter((s) => s.startsWith('SELECT * FROM projects')).length - selectsBefore).toBe(1);
    expect(store.initialized()).toBe(true);
  });
});

describe('ProjectStore outside the host', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    TestBed.resetTestingModule();
    localStorage.clear();
  });

  it('accepts any path unchecked and keeps the list across a reload', async () => {
    TestBed.configureTestingModule({});
    let store = TestBed.inject(ProjectStore);
    await store.initialize();
    const result = await store.createProject('/nowhere/at/all/');
    expect(result.success && result.project.name).toBe('all');
    const id = result.success ? result.project.id : '';
    await store.openProject(id);
    await store.updateProjectName(id, 'Renamed');
    expect(JSON.parse(localStorage.getItem(PROJECTS_STORAGE_KEY)!).projects).toEqual(store.projects());

    TestBed.resetTestingModule();
    TestBed.configureTestingModule({});
    store = TestBed.inject(ProjectStore);
    await store.initialize();
    expect(store.projects()).toEqual([expect.objectContaining({ id, name: 'Renamed', path: '/nowhere/at/all/' })]);
    await store.deleteProject(id);
    expect(JSON.parse(localStorage.getItem(PROJECTS_STORAGE_KEY)!)).toEqual({ projects: [] });
  });
});

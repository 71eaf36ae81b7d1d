import { TestBed } from '@angular/core/testing';

import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { DatabaseService } from './database.service';
import { MigrationService } from './migration.service';
import { MIGRATIONS, MIGRATIONS_TABLE_SQL, Migration } from './migrations';

const INDEXES = [
  'idx_features_project_id',
  'idx_features_status',
  'idx_projects_last_opened',
  'idx_projects_path',
  'idx_ticket_deps_depends',
  'idx_ticket_deps_ticket',
  'idx_tickets_feature_id',
  'idx_tickets_order',
  'idx_tickets_origin',
  'idx_tickets_processing_state',
  'idx_tickets_project_id',
  'idx_tickets_queued_at',
  'idx_tickets_status',
];

const TICKET_COLUMNS = [
  'id', 'feature_id', 'title', 'description', 'status', 'order_index', 'created_at', 'updated_at',
  'processing_state', 'origin', 'project_id', 'working_dir', 'execution_started_at', 'execution_ended_at',
  'execution_exit_code', 'execution_pid', 'attempt_count', 'error_history', 'error_message', 'queued_at',
];

describe('MigrationService', () => {
  let t: TestDatabaseHost;
  let service: MigrationService;
  let infos: string[];

  beforeEach(async () => {
    t = createTestDatabaseHost();
    infos = [];
    vi.spyOn(console, 'info').mockImplementation((format: unknown) => void infos.push(String(format)));
    await TestBed.inject(DatabaseService).initialize();
    service = TestBed.inject(MigrationService);
  });
  afterEach(() => t.dispose());

  /** Puts the raw database at a given version, as an older release of the program left it. */
  function migrateRawTo(version: number) {
    t.sqlite.exec(MIGRATIONS_TABLE_SQL);
    for (const m of MIGRATIONS.filter((m) => m.version <= version)) {
      t.sqlite.exec(m.up);
      t.sqlite.prepare('INSERT INTO migrations (version, name) VALUES (?, ?)').run(m.version, m.name);
    }
  }
  const all = (query: string) => t.sqlite.prepare(query).all();
  const ran = () => infos.filter((line) => line.includes('[Migration] Running migration')).map((l) => l.replace(/^.*\[Migration\] /, ''));

  it('builds a new database up to version 11', async () => {
    await service.runMigrations();
    expect(t.sqlite.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").pluck().all()).toEqual([
      'features', 'migrations', 'preferences', 'projects', 'sqlite_sequence', 'ticket_dependencies', 'tickets',
    ]);
    expect(
      t.sqlite.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name").pluck().all(),
    ).toEqual(INDEXES);
    expect(all('SELECT version, name FROM migrations ORDER BY version')).toEqual(
      MIGRATIONS.map(({ version, name }) => ({ version, name })),
    );
    expect(all('SELECT key, value FROM preferences ORDER BY key')).toEqual([
      { key: 'language', value: 'fr' },
      { key: 'theme', value: 'system' },
    ]);
    expect(t.sqlite.prepare('SELECT name FROM pragma_table_info(?)').pluck().all('tickets')).toEqual(TICKET_COLUMNS);
    expect(ran()).toEqual(MIGRATIONS.map((m) => `Running migration ${m.version}: ${m.name}`));
    expect(await service.getCurrentVersion()).toBe(11);
  });

  it('enforces the foreign keys of the schema', async () => {
    await service.runMigrations();
    t.sqlite.exec(`
      INSERT INTO features (id, project_id, title) VALUES ('f', 'p', 'F');
      INSERT INTO tickets (id, feature_id, title) VALUES ('a', 'f', 'A'), ('b', 'f', 'B');
      INSERT INTO ticket_dependencies VALUES ('a', 'b');
      DELETE FROM features WHERE id = 'f';
    `);
    expect(all('SELECT id, feature_id FROM tickets ORDER BY id')).toEqual([
      { id: 'a', feature_id: null },
      { id: 'b', feature_id: null },
    ]);
    t.sqlite.exec("DELETE FROM tickets WHERE id = 'b'");
    expect(all('SELECT * FROM ticket_dependencies')).toEqual([]);
    expect(() => t.sqlite.exec("INSERT INTO ticket_dependencies VALUES ('a', 'zz')")).toThrow('FOREIGN KEY');
  });

  it('executes nothing on a second run', async () => {
    await service.runMigrations();
    const before = t.statements.length;
    infos.length = 0;
    await service.runMigrations();
    expect(t.statements.slice(before)).toEqual([
      'BEGIN TRANSACTION',
      MIGRATIONS_TABLE_SQL,
      'SELECT version FROM migrations ORDER BY version',
      'COMMIT',
    ]);
    expect(ran()).toEqual([]);
    expect(all('SELECT COUNT(*) AS n FROM migrations')).toEqual([{ n: 11 }]);
  });

  it.each([
    [8, [9, 10, 11]],
    [10, [11]],
  ])('brings a database at version %i up with %j only', async (version, expected) => {
    migrateRawTo(version);
    if (version >= 9 && version < 11) t.sqlite.exec("UPDATE preferences SET language = 'en' WHERE id = 1");
    t.sqlite.exec("INSERT INTO tickets (id, title, status, queued_at) VALUES ('t', 'T', 'ready', '2025-01-01')");
    await service.runMigrations();
    expect(ran().map((line) => Number(/migration (\d+)/.exec(line)![1]))).toEqual(expected);
    expect(all('SELECT key, value FROM preferences ORDER BY key')).toEqual([
      { key: 'language', value: 'fr' },
      { key: 'theme', value: 'system' },
    ]);
    expect(all('SELECT id, queued_at FROM tickets')).toEqual([{ id: 't', queued_at: '2025-01-01' }]);
    expect(await service.getCurrentVersion()).toBe(11);
  });

  it('renames the old statuses and gives tickets the project of their feature', async () => {
    migrateRawTo(1);
    t.sqlite.exec(`
      INSERT INTO features (id, project_id, title) VALUES ('f', 'proj-1', 'F');
      INSERT INTO tickets (id, feature_id, title, status) VALUES
        ('a', 'f', 'A', 'backlog'), ('b', NULL, 'B', 'story'), ('c', 'f', 'C', 'done');
    `);
    await service.runMigrations();
    expect(all('SELECT id, status, project_id, origin FROM tickets ORDER BY id')).toEqual([
      { id: 'a', status: 'ideas', project_id: 'proj-1', origin: 'manual' },
      { id: 'b', status: 'ready', project_id: null, origin: 'manual' },
      { id: 'c', status: 'done', project_id: 'proj-1', origin: 'manual' },
    ]);
  });

  it('leaves nothing of a run whose migration 10 fails', async () => {
    migrateRawTo(8);
    const broken: Migration[] = MIGRATIONS.map((m) =>
      m.version === 10 ? { ...m, up: m.up + ';INSERT INTO no_such_table VALUES (1)' } : m,
    );
    (service as unknown as { migrations: Migration[] }).migrations = broken;
    await expect(service.runMigrations()).rejects.toBe('error returned from database: (code: 1) no such table: no_such_table');
    expect(t.sqlite.prepare("SELECT name FROM sqlite_master WHERE name IN ('projects', 'preferences')").all()).toEqual([]);
    expect(t.sqlite.prepare('SELECT MAX(version) FROM migrations').pluck().get()).toBe(8);
    expect(t.sqlite.inTransaction).toBe(false);
  });

  it('fails a run whose added column already exists and keeps the earlier version', async () => {
    migrateRawTo(4);
    t.sqlite.exec('ALTER TABLE tickets ADD COLUMN working_dir TEXT');
    await expect(service.runMigrations()).rejects.toBe(
      'error returned from database: (code: 1) duplicate column name: working_dir',
    );
    expect(await service.getCurrentVersion()).toBe(4);
  });

  it('reads version 0 from a database without the migrations table', async () => {
    expect(await service.getCurrentVersion()).toBe(0);
    t.sqlite.exec(MIGRATIONS_TABLE_SQL);
    expect(await service.getCurrentVersion()).toBe(0);
  });
});

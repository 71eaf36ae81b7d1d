// The database at start-up: a fresh HOME gets varnu.db with the whole schema, a second
// start changes nothing, and a varnu.db that is not a database stops the start with one
// Bootstrap line in varnu.log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, readText, sqlite, withApp } from '../harness.mjs';

const TABLES = 'features|migrations|preferences|projects|sqlite_sequence|ticket_dependencies|tickets';
const INDEXES = [
  'idx_features_project_id', 'idx_features_status', 'idx_projects_last_opened', 'idx_projects_path',
  'idx_ticket_deps_depends', 'idx_ticket_deps_ticket', 'idx_tickets_feature_id', 'idx_tickets_order',
  'idx_tickets_origin', 'idx_tickets_processing_state', 'idx_tickets_project_id', 'idx_tickets_queued_at',
  'idx_tickets_status',
].join('|');
const MIGRATIONS = [
  'initial_schema', 'add_processing_state_and_rename_statuses', 'add_ticket_origin_and_project_id',
  'add_feature_title_manually_edited', 'add_ticket_working_dir', 'add_execution_tracking',
  'add_execution_error_tracking', 'add_queued_at_for_parallel_execution', 'add_preferences_table',
  'add_projects_table', 'preferences_key_value',
].map((name, i) => `${i + 1}|${name}`).join('\n');

const dbFile = (app) => join(app.configDir, 'varnu.db');
/** The root component exists only once the start-up initializer has finished. */
const started = (app) => app.waitUntil(() => (document.querySelector('app-root')?.children.length ?? 0) > 0, { timeout: 20000 });

test('a first start creates varnu.db in WAL mode with the whole schema, a second one changes nothing', async () => {
  const home = makeHome();
  let firstRecords;
  let firstSchema;
  await withApp({ home }, 'database-first', async (app) => {
    await started(app);
    const file = dbFile(app);
    assert.equal(sqlite(file, 'PRAGMA journal_mode'), 'wal');
    assert.equal(sqlite(file, "SELECT group_concat(name, '|') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"), TABLES);
    assert.equal(
      sqlite(file, "SELECT group_concat(name, '|') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
      INDEXES,
    );
    assert.equal(sqlite(file, 'SELECT version, name FROM migrations ORDER BY version'), MIGRATIONS);
    assert.equal(sqlite(file, 'SELECT key, value FROM preferences ORDER BY key'), 'language|fr\ntheme|system');
    firstRecords = sqlite(file, 'SELECT id, version, applied_at FROM migrations ORDER BY id');
    firstSchema = sqlite(file, 'SELECT sql FROM sqlite_master ORDER BY name');

    // The page's connection enforces foreign keys and reports SQLite's own refusal.
    const refusal = await app.execAsync(async () => {
      try {
        await window.__VARNU_HOST__.invoke('plugin:sql|execute', {
          db: 'sqlite:varnu.db',
          query: 'INSERT INTO ticket_dependencies (ticket_id, depends_on_ticket_id) VALUES (?, ?)',
          values: ['missing-a', 'missing-b'],
        });
        return 'accepted';
      } catch (e) {
        return e;
      }
    });
    assert.equal(refusal, 'error returned from database: (code: 787) FOREIGN KEY constraint failed');
  });

  await withApp({ home }, 'database-second', async (app) => {
    await started(app);
    const file = dbFile(app);
    assert.equal(sqlite(file, 'SELECT id, version, applied_at FROM migrations ORDER BY id'), firstRecords);
    assert.equal(sqlite(file, 'SELECT sql FROM sqlite_master ORDER BY name'), firstSchema);
    // A released build records errors only, and nothing went wrong.
    assert.equal(readText(join(app.logDir, 'varnu.log')), '');
  });
});

test('a varnu.db that is not a database stops the start and leaves one Bootstrap line', async () => {
  const home = makeHome();
  const configDir = join(home, '.config', 'app.varnu');
  const logDir = join(home, '.local/state', 'app.varnu');
  mkdirSync(configDir, { recursive: true });
  mkdirSync(logDir, { recursive: true });
  const garbage = 'these are notes, not a database\n'.repeat(64);
  writeFileSync(join(configDir, 'varnu.db'), garbage);
  writeFileSync(join(logDir, 'varnu.log'), 'an earlier line\n');

  await withApp({ home }, 'database-not-a-database', async (app) => {
    const logFile = join(app.logDir, 'varnu.log');
    await app.waitUntil(() => true);
    const deadline = Date.now() + 20000;
    // The Database logger's line goes through the writer's queue, the Bootstrap line on its own.
    while (!(readText(logFile).includes('[Bootstrap]') && readText(logFile).includes('[Database]'))) {
      if (Date.now() > deadline) assert.fail(`no Bootstrap and Database lines in varnu.log:\n${readText(logFile)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    const lines = readText(logFile).split('\n');
    assert.equal(lines[0], 'an earlier line');
    const bootstrap = lines.filter((l) => l.includes('[Bootstrap]'));
    assert.equal(bootstrap.length, 1);
    assert.match(
      bootstrap[0],
      /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[ERROR\] \[Bootstrap\] Application failed to bootstrap "error returned from database: \(code: 26\) file is not a database"$/,
    );
    assert.ok(lines.some((l) => /\[ERROR\] \[Database\] Failed to initialize database/.test(l)));
    // Nothing was created or routed, and the file is left as it was.
    assert.equal(await app.exec(() => document.querySelector('app-root')?.children.length ?? -1), 0);
    assert.equal(readFileSync(join(app.configDir, 'varnu.db'), 'utf8'), garbage);
  });
});

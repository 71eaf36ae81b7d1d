/** A numbered schema step; `up` holds statements separated by semicolons. */
export interface Migration {
  version: number;
  name: string;
  up: string;
}

export const MIGRATIONS_TABLE_SQL = `CREATE TABLE IF NOT EXISTS migrations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  version INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  applied_at TEXT NOT NULL DEFAULT (datetime('now'))
)`;

// No text below may hold a semicolon inside a literal: the runner cuts at every one.
export const MIGRATIONS: readonly Migration[] = [
  {
    version: 1,
    name: 'initial_schema',
    up: `
      CREATE TABLE IF NOT EXISTS features (
        id TEXT PRIMARY KEY,
        project_id TEXT NOT NULL,
        title TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        conversation TEXT DEFAULT NULL,
        status TEXT NOT NULL DEFAULT 'draft',
        created_at TEXT NOT NULL DEFAULT (datetime('now')),
        updated_at TEXT NOT NULL DEFAULT (datetime('now'))
      );
      CREATE TABLE IF NOT EXISTS tickets (
        id TEXT PRIMARY KEY,
        feature_id TEXT DEFAULT NULL,
        title TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL DEFAULT 'backlog',
        order_index INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT (datetime('now')),
        updated_at TEXT NOT NULL DEFAULT (datetime('now')),
        FOREIGN KEY (feature_id) REFERENCES features(id) ON DELETE SET NULL
      );
      CREATE TABLE IF NOT EXISTS ticket_dependencies (
        ticket_id TEXT NOT NULL,
        depends_on_ticket_id TEXT NOT NULL,
        PRIMARY KEY (ticket_id, depends_on_ticket_id),
        FOREIGN KEY (ticket_id) REFERENCES tickets(id) ON DELETE CASCADE,
        FOREIGN KEY (depends_on_ticket_id) REFERENCES tickets(id) ON DELETE CASCADE
      );
      CREATE INDEX IF NOT EXISTS idx_features_project_id ON features(project_id);
      CREATE INDEX IF NOT EXISTS idx_features_status ON features(status);
      CREATE INDEX IF NOT EXISTS idx_tickets_feature_id ON tickets(feature_id);
      CREATE INDEX IF NOT EXISTS idx_tickets_status ON tickets(status);
      CREATE INDEX IF NOT EXISTS idx_tickets_order ON tickets(order_index);
      CREATE INDEX IF NOT EXISTS idx_ticket_deps_ticket ON ticket_dependencies(ticket_id);
      CREATE INDEX IF NOT EXISTS idx_ticket_deps_depends ON ticket_dependencies(depends_on_ticket_id);
    `,
  },
  {
    version: 2,
    name: 'add_processing_state_and_rename_statuses',
    up: `
      ALTER TABLE tickets ADD COLUMN processing_state TEXT DEFAULT NULL;
      CREATE INDEX IF NOT EXISTS idx_tickets_processing_state ON tickets(processing_state);
      UPDATE tickets SET status = 'ideas' WHERE status = 'backlog';
      UPDATE tickets SET status = 'ready' WHERE status = 'story';
    `,
  },
  {
    version: 3,
    name: 'add_ticket_origin_and_project_id',
    up: `
      ALTER TABLE tickets ADD COLUMN origin TEXT NOT NULL DEFAULT 'manual';
      ALTER TABLE tickets ADD COLUMN project_id TEXT;
      CREATE INDEX IF NOT EXISTS idx_tickets_origin ON tickets(origin);
      CREATE INDEX IF NOT EXISTS idx_tickets_project_id ON tickets(project_id);
      UPDATE tickets SET project_id = (SELECT features.project_id FROM features WHERE features.id = tickets.feature_id)
        WHERE feature_id IS NOT NULL;
    `,
  },
  {
    version: 4,
    name: 'add_feature_title_manually_edited',
    up: `
      ALTER TABLE features ADD COLUMN title_manually_edited INTEGER NOT NULL DEFAULT 0;
    `,
  },
  {
    version: 5,
    name: 'add_ticket_working_dir',
    up: `
      ALTER TABLE tickets ADD COLUMN working_dir TEXT DEFAULT NULL;
    `,
  },
  {
    version: 6,
    name: 'add_execution_tracking',
    up: `
      ALTER TABLE tickets ADD COLUMN execution_started_at TEXT DEFAULT NULL;
      ALTER TABLE tickets ADD COLUMN execution_ended_at TEXT DEFAULT NULL;
      ALTER TABLE tickets ADD COLUMN execution_exit_code INTEGER DEFAULT NULL;
      ALTER TABLE tickets ADD COLUMN execution_pid INTEGER DEFAULT NULL;
    `,
  },
  {
    version: 7,
    name: 'add_execution_error_tracking',
    up: `
      ALTER TABLE tickets ADD COLUMN attempt_count INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE tickets ADD COLUMN error_history TEXT DEFAULT NULL;
      ALTER TABLE tickets ADD COLUMN error_message TEXT DEFAULT NULL;
    `,
  },
  {
    version: 8,
    name: 'add_queued_at_for_parallel_execution',
    up: `
      ALTER TABLE tickets ADD COLUMN queued_at TEXT DEFAULT NULL;
      CREATE INDEX IF NOT EXISTS idx_tickets_queued_at ON tickets(queued_at);
    `,
  },
  {
    version: 9,
    name: 'add_preferences_table',
    up: `
      CREATE TABLE IF NOT EXISTS preferences (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        language TEXT NOT NULL DEFAULT 'fr' CHECK (language IN ('fr', 'en')),
        theme TEXT NOT NULL DEFAULT 'system' CHECK (theme IN ('light', 'dark', 'system')),
        updated_at TEXT NOT NULL DEFAULT (datetime('now'))
      );
      INSERT OR IGNORE INTO preferences (id) VALUES (1);
    `,
  },
  {
    version: 10,
    name: 'add_projects_table',
    up: `
      CREATE TABLE IF NOT EXISTS projects (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        path TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL DEFAULT (datetime('now')),
        last_opened_at TEXT DEFAULT NULL
      );
      CREATE INDEX IF NOT EXISTS idx_projects_path ON projects(path);
      CREATE INDEX IF NOT EXISTS idx_projects_last_opened ON projects(last_opened_at);
    `,
  },
  {
    version: 11,
    name: 'preferences_key_value',
    up: `
      DROP TABLE IF EXISTS preferences;
      CREATE TABLE preferences (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL,
        updated_at TEXT NOT NULL DEFAULT (datetime('now'))
      );
      INSERT INTO preferences (key, value) VALUES ('language', 'fr');
      INSERT INTO preferences (key, value) VALUES ('theme', 'system');
    `,
  },
];

/** Cuts a migration text at every semicolon, dropping empty pieces. */
export function splitStatements(up: string): string[] {
  return up
    .split(';')
    .map((piece) => piece.trim())
    .filter((piece) => piece.length > 0);
}

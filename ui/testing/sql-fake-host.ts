/**
 * A fake desktop host with a real SQLite behind it, for unit tests.
 *
 *   const t = createTestDatabaseHost();          // installs window.__VARNU_HOST__
 *   t.sqlite.prepare('SELECT ...').all();         // the same database, read directly
 *   t.fs.files.get(`${t.logDir}/varnu.log`);      // the in-memory file system
 *   t.host.on('plugin:shell|execute', ...);       // add any other operation
 *   t.dispose();                                  // closes the database, removes the host
 *
 * Services that read the host at creation (PlatformService) must be created after this call.
 * For a DatabaseService opened and migrated in one step see `createTestDatabase()` in
 * ./test-database.ts.
 *
 * Operations answered:
 *  - plugin:sql|load/execute/select/close on better-sqlite3 (in memory, or `file`), with the
 *    host's binding rules: null/absent → NULL, text → TEXT, number → 64-bit float (INTEGER
 *    columns keep whole numbers as integers), anything else → its JSON text; foreign keys on;
 *    file databases in WAL mode; SQLite errors reject with
 *    "error returned from database: (code: N) message" (N the extended result code).
 *  - plugin:fs|exists/read_text_file/write_text_file/mkdir/stat/remove/rename on `MemoryFs`.
 *  - plugin:path|resolve_directory for "AppConfig" and "AppLog".
 */
import Database from 'better-sqlite3';

import { FakeHost } from './fake-host';

/** Extended result codes by the names better-sqlite3 gives them. */
export const SQLITE_RESULT_CODES: Record<string, number> = {
  SQLITE_ERROR: 1,
  SQLITE_INTERNAL: 2,
  SQLITE_PERM: 3,
  SQLITE_ABORT: 4,
  SQLITE_BUSY: 5,
  SQLITE_LOCKED: 6,
  SQLITE_NOMEM: 7,
  SQLITE_READONLY: 8,
  SQLITE_INTERRUPT: 9,
  SQLITE_IOERR: 10,
  SQLITE_CORRUPT: 11,
  SQLITE_FULL: 13,
  SQLITE_CANTOPEN: 14,
  SQLITE_SCHEMA: 17,
  SQLITE_TOOBIG: 18,
  SQLITE_CONSTRAINT: 19,
  SQLITE_MISMATCH: 20,
  SQLITE_MISUSE: 21,
  SQLITE_RANGE: 25,
  SQLITE_NOTADB: 26,
  SQLITE_CONSTRAINT_CHECK: 275,
  SQLITE_BUSY_SNAPSHOT: 517,
  SQLITE_CONSTRAINT_FOREIGNKEY: 787,
  SQLITE_CONSTRAINT_NOTNULL: 1299,
  SQLITE_CONSTRAINT_PRIMARYKEY: 1555,
  SQLITE_CONSTRAINT_TRIGGER: 1811,
  SQLITE_CONSTRAINT_UNIQUE: 2067,
  SQLITE_CONSTRAINT_ROWID: 2579,
};

export const TEST_CONFIG_DIR = '/home/tester/.config/app.varnu';
export const TEST_LOG_DIR = '/home/tester/.local/state/app.varnu';

/** The host's error text for a failure of better-sqlite3. */
export function hostSqlError(error: unknown): string {
  if (error instanceof Database.SqliteError) {
    const code = SQLITE_RESULT_CODES[error.code] ?? SQLITE_RESULT_CODES[error.code.split('_').slice(0, 2).join('_')] ?? 1;
    return `error returned from database: (code: ${code}) ${error.message}`;
  }
  return error instanceof Error ? error.message : String(error);
}

/** Binds one value the way the host does. */
export function bindValue(value: unknown): string | number | null | Buffer {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string' || typeof value === 'number') return value;
  const json = JSON.stringify(value);
  return json === undefined ? null : json;
}

function rowOut(row: Record<string, unknown>): Record<string, unknown> {
  for (const [key, value] of Object.entries(row)) {
    if (value instanceof Uint8Array) row[key] = Array.from(value);
    else if (typeof value === 'bigint') row[key] = Number(value);
  }
  return row;
}

export interface FsFailure {
  op: string;
  matches: (path: string) => boolean;
  message: string;
}

/** A small file system in memory: absolute paths, text files, folders. */
export class MemoryFs {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>(['/']);
  readonly mtimes = new Map<string, number>();
  private failures: FsFailure[] = [];

  /** Makes an operation ("read_text_file", "mkdir", ...) fail for matching paths. */
  failOn(op: string, matches: (path: string) => boolean = () => true, message = `${op} refused`): this {
    this.failures.push({ op, matches, message });
    return this;
  }

  clearFailures(): void {
    this.failures = [];
  }

  check(op: string, path: string): void {
    const failure = this.failures.find((f) => f.op === op && f.matches(path));
    if (failure) throw new Error(failure.message);
  }

  static parent(path: string): string {
    const i = path.replace(/\/+$/, '').lastIndexOf('/');
    return i <= 0 ? '/' : path.slice(0, i);
  }

  exists(path: string): boolean {
    return this.files.has(path) || this.dirs.has(path);
  }

  mkdir(path: string, recursive = false): void {
    if (this.dirs.has(path)) {
      if (recursive) return;
      throw new Error(`File exists (os error 17): ${path}`);
    }
    if (this.files.has(path)) throw new Error(`File exists (os error 17): ${path}`);
    const parent = MemoryFs.parent(path);
    if (!this.dirs.has(parent)) {
      if (!recursive) throw new Error(`No such file or directory (os error 2): ${path}`);
      this.mkdir(parent, true);
    }
    this.dirs.add(path);
  }

  readText(path: string): string {
    const text = this.files.get(path);
    if (text === undefined) throw new Error(`No such file or directory (os error 2): ${path}`);
    return text;
  }

  writeText(path: string, data: string, append = false): void {
    if (!this.dirs.has(MemoryFs.parent(path))) throw new Error(`No such file or directory (os error 2): ${path}`);
    if (this.dirs.has(path)) throw new Error(`Is a directory (os error 21): ${path}`);
    this.files.set(path, append ? (this.files.get(path) ?? '') + data : data);
    this.mtimes.set(path, Date.now());
  }

  stat(path: string): { isFile: boolean; isDirectory: boolean; size: number; mtime: number | null } {
    if (this.dirs.has(path)) return { isFile: false, isDirectory: true, size: 0, mtime: null };
    const text = this.readText(path);
    return { isFile: true, isDirectory: false, size: Buffer.byteLength(text, 'utf8'), mtime: this.mtimes.get(path) ?? null };
  }

  remove(path: string, recursive = false): void {
    if (this.files.delete(path)) return;
    if (!this.dirs.has(path)) throw new Error(`No such file or directory (os error 2): ${path}`);
    const prefix = path + '/';
    const inside = [...this.files.keys(), ...this.dirs].filter((p) => p.startsWith(prefix));
    if (inside.length > 0 && !recursive) throw new Error(`Directory not empty (os error 39): ${path}`);
    for (const p of inside) {
      this.files.delete(p);
      this.dirs.delete(p);
    }
    this.dirs.delete(path);
  }

  rename(oldPath: string, newPath: string): void {
    const text = this.files.get(oldPath);
    if (text === undefined) throw new Error(`No such file or directory (os error 2): ${oldPath}`);
    if (!this.dirs.has(MemoryFs.parent(newPath))) throw new Error(`No such file or directory (os error 2): ${newPath}`);
    this.files.delete(oldPath);
    this.files.set(newPath, text);
  }

  /** Answers the fs plugin's operations on this file system. */
  installOn(host: FakeHost): void {
    const path = (args: Record<string, unknown>) => String(args['path']);
    const options = (args: Record<string, unknown>) => (args['options'] ?? {}) as Record<string, unknown>;
    const guarded = (op: string, fn: (args: Record<string, unknown>) => unknown) =>
      host.on(`plugin:fs|${op}`, (args) => {
        this.check(op, String(args['path'] ?? args['oldPath']));
        return fn(args);
      });
    guarded('exists', (a) => this.exists(path(a)));
    guarded('read_text_file', (a) => this.readText(path(a)));
    guarded('write_text_file', (a) => this.writeText(path(a), String(a['data']), options(a)['append'] === true));
    guarded('mkdir', (a) => this.mkdir(path(a), options(a)['recursive'] === true));
    guarded('stat', (a) => this.stat(path(a)));
    guarded('remove', (a) => this.remove(path(a), options(a)['recursive'] === true));
    guarded('rename', (a) => this.rename(String(a['oldPath']), String(a['newPath'])));
  }
}

export interface TestDatabaseHostOptions {
  /** A database file on disk instead of memory (opened in WAL mode). */
  file?: string;
  /** Installs window.__VARNU_HOST__ at once (default true). */
  install?: boolean;
}

export interface TestDatabaseHost {
  host: FakeHost;
  fs: MemoryFs;
  configDir: string;
  logDir: string;
  /** The database behind "plugin:sql", opened on first use. */
  readonly sqlite: Database.Database;
  /** Every statement the page sent through execute/select, in order. */
  readonly statements: string[];
  dispose(): void;
}

export function createTestDatabaseHost(options: TestDatabaseHostOptions = {}): TestDatabaseHost {
  const host = new FakeHost();
  const memFs = new MemoryFs();
  const statements: string[] = [];
  let connection: Database.Database | null = null;
  const open = (): Database.Database => {
    if (connection) return connection;
    const db = new Database(options.file ?? ':memory:');
    try {
      if (options.file) db.pragma('journal_mode = WAL');
      db.pragma('foreign_keys = ON');
      db.pragma('busy_timeout = 5000');
    } catch (error) {
      db.close();
      throw error;
    }
    return (connection = db);
  };
  const sqlCall = (fn: (args: Record<string, unknown>) => unknown) => (args: Record<string, unknown>) => {
    try {
      return fn(args);
    } catch (error) {
      throw hostSqlError(error);
    }
  };
  const prepared = (args: Record<string, unknown>) => {
    const query = String(args['query']);
    statements.push(query);
    const values = ((args['values'] as unknown[] | undefined) ?? []).map(bindValue);
    return { stmt: open().prepare(query), values };
  };

  host.on(
    'plugin:sql|load',
    sqlCall((args) => {
      open();
      return args['db'];
    }),
  );
  host.on(
    'plugin:sql|execute',
    sqlCall((args) => {
      const { stmt, values } = prepared(args);
      if (stmt.reader) {
        stmt.all(...values);
        return { rowsAffected: 0, lastInsertId: 0 };
      }
      const info = stmt.run(...values);
      return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
    }),
  );
  host.on(
    'plugin:sql|select',
    sqlCall((args) => {
      const { stmt, values } = prepared(args);
      if (!stmt.reader) {
        stmt.run(...values);
        return [];
      }
      return (stmt.all(...values) as Record<string, unknown>[]).map(rowOut);
    }),
  );
  host.on('plugin:sql|close', () => {
    const had = connection !== null;
    connection?.close();
    connection = null;
    return had;
  });
  host.on('plugin:path|resolve_directory', (args) => {
    if (args['directory'] === 'AppConfig') return TEST_CONFIG_DIR;
    if (args['directory'] === 'AppLog') return TEST_LOG_DIR;
    throw `unknown directory: ${String(args['directory'])}`;
  });
  memFs.installOn(host);

  if (options.install !== false) host.install();
  return {
    host,
    fs: memFs,
    configDir: TEST_CONFIG_DIR,
    logDir: TEST_LOG_DIR,
    get sqlite() {
      return open();
    },
    statements,
    dispose() {
      connection?.close();
      connection = null;
      host.uninstall();
    },
  };
}

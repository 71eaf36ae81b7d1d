import { TestBed } from '@angular/core/testing';

import { FakeHost } from '../testing/fake-host';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { DatabaseService, NOT_INITIALIZED_MESSAGE } from './database.service';

describe('DatabaseService', () => {
  let t: TestDatabaseHost;
  let db: DatabaseService;

  beforeEach(() => {
    t = createTestDatabaseHost();
    db = TestBed.inject(DatabaseService);
  });
  afterEach(() => t.dispose());

  const seed = () =>
    db.execute('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, size INTEGER, meta TEXT)');
  const names = () => t.sqlite.prepare('SELECT name FROM items ORDER BY id').pluck().all();

  describe('opening', () => {
    it('loads the database once for concurrent calls and then returns at once', async () => {
      await Promise.all([db.initialize(), db.initialize()]);
      await db.initialize();
      expect(t.host.callsOf('plugin:sql|load')).toEqual([{ name: 'plugin:sql|load', args: { db: 'sqlite:varnu.db' } }]);
      expect(db.isInitialized()).toBe(true);
    });

    it('tries again after a failed opening and logs it', async () => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      let fail = true;
      t.host.on('plugin:sql|load', (args) => {
        if (fail) throw 'error returned from database: (code: 26) file is not a database';
        return args['db'];
      });
      await expect(db.initialize()).rejects.toBe('error returned from database: (code: 26) file is not a database');
      expect(db.isInitialized()).toBe(false);
      expect(String(errors.mock.calls[0]?.[0])).toContain('[Database] Failed to initialize database');
      fail = false;
      await db.initialize();
      expect(db.isInitialized()).toBe(true);
      expect(t.host.callsOf('plugin:sql|load')).toHaveLength(2);
    });

    it('closes and opens again', async () => {
      await db.initialize();
      await db.close();
      expect(db.isInitialized()).toBe(false);
      await expect(db.select('SELECT 1')).rejects.toThrow(NOT_INITIALIZED_MESSAGE);
      await db.initialize();
      expect(t.host.callsOf('plugin:sql|close')).toEqual([{ name: 'plugin:sql|close', args: {} }]);
      expect(t.host.callsOf('plugin:sql|load')).toHaveLength(2);
    });
  });

  it('outside the desktop host never opens and refuses every statement without calling the host', async () => {
    t.dispose();
    TestBed.resetTestingModule();
    const outside = TestBed.inject(DatabaseService);
    // Installed after the service saw no host: it must still never call one.
    const probe = new FakeHost().install();
    await outside.initialize();
    expect(outside.isInitialized()).toBe(false);
    for (const call of [
      () => outside.select('SELECT 1'),
      () => outside.execute('SELECT 1'),
      () => outside.executeInTransaction(async () => 1),
    ]) {
      await expect(call()).rejects.toThrow('Database not initialized. Call initialize() first.');
    }
    expect(probe.calls).toEqual([]);
    probe.uninstall();
    t = createTestDatabaseHost({ install: false });
  });

  describe('statements', () => {
    beforeEach(async () => {
      await db.initialize();
      await seed();
    });

    it('sends an empty parameter list when none is given', async () => {
      await db.select('SELECT * FROM items');
      expect(t.host.callsOf('plugin:sql|select').at(-1)?.args).toEqual({
        db: 'sqlite:varnu.db',
        query: 'SELECT * FROM items',
        values: [],
      });
    });

    it('binds values as the host does and reports rows affected and the last id', async () => {
      const first = await db.execute('INSERT INTO items (name, size, meta) VALUES (?, ?, ?)', ['a', 3, { k: [1] }]);
      const second = await db.execute('INSERT INTO items (name, size, meta) VALUES (?, ?, ?)', ['b', 2.5, null]);
      expect(first).toEqual({ rowsAffected: 1, lastInsertId: 1 });
      expect(second.lastInsertId).toBe(2);
      const rows = await db.select('SELECT name, size, typeof(size) AS kind, meta FROM items ORDER BY id');
      expect(rows).toEqual([
        { name: 'a', size: 3, kind: 'integer', meta: '{"k":[1]}' },
        { name: 'b', size: 2.5, kind: 'real', meta: null },
      ]);
      expect(await db.execute('UPDATE items SET size = 0')).toMatchObject({ rowsAffected: 2 });
    });

    it.each([
      ['UNIQUE', "INSERT INTO items (name) VALUES ('x'), ('x')", '(code: 2067) UNIQUE constraint failed: items.name'],
      ['NOT NULL', 'INSERT INTO items (name) VALUES (NULL)', '(code: 1299) NOT NULL constraint failed: items.name'],
      ['syntax', 'INSERT INTO', '(code: 1) incomplete input'],
    ])('passes a %s refusal on unchanged', async (_label, query, text) => {
      await expect(db.execute(query)).rejects.toBe(`error returned from database: ${text}`);
    });
  });

  describe('transactions', () => {
    beforeEach(async () => {
      await db.initialize();
      await seed();
    });
    const sentSql = () => t.host.calls.filter((c) => c.name.startsWith('plugin:sql|execute')).map((c) => c.args['query']);

    it('commits the function and resolves with its result', async () => {
      const result = await db.executeInTransaction(async (tx) => {
        await tx.execute("INSERT INTO items (name) VALUES ('a')");
        await tx.execute("INSERT INTO items (name) VALUES ('b')");
        return 'done';
      });
      expect(result).toBe('done');
      expect(names()).toEqual(['a', 'b']);
      expect(sentSql().slice(-4)).toEqual([
        'BEGIN TRANSACTION',
        "INSERT INTO items (name) VALUES ('a')",
        "INSERT INTO items (name) VALUES ('b')",
        'COMMIT',
      ]);
    });

    it('rolls back when the function fails and rejects with its error', async () => {
      const failure = new Error('boom');
      await expect(
        db.executeInTransaction(async (tx) => {
          await tx.execute("INSERT INTO items (name) VALUES ('a')");
          throw failure;
        }),
      ).rejects.toBe(failure);
      expect(names()).toEqual([]);
      expect(sentSql().at(-1)).toBe('ROLLBACK');
      expect(t.sqlite.inTransaction).toBe(false);
    });

    it('rolls back when COMMIT fails and rejects with the commit error', async () => {
      // A deferred foreign key breaks only at COMMIT.
      t.sqlite.exec(
        'CREATE TABLE parents (id INTEGER PRIMARY KEY); CREATE TABLE kids (p INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)',
      );
      await expect(
        db.executeInTransaction(async (tx) => {
          await tx.execute('INSERT INTO kids (p) VALUES (7)');
        }),
      ).rejects.toBe('error returned from database: (code: 787) FOREIGN KEY constraint failed');
      expect(sentSql().slice(-2)).toEqual(['COMMIT', 'ROLLBACK']);
      expect(t.sqlite.prepare('SELECT COUNT(*) FROM kids').pluck().get()).toBe(0);
    });

    it('logs a failing ROLLBACK and still rejects with the first error', async () => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      await expect(
        db.executeInTransaction(async (tx) => {
          await tx.execute('COMMIT'); // ends the transaction early, so ROLLBACK has nothing to undo
          throw new Error('first');
        }),
      ).rejects.toThrow('first');
      const logged = errors.mock.calls.find((c) => String(c[0]).includes('Rollback failed'));
      expect(logged?.[2]).toBe('error returned from database: (code: 1) cannot rollback - no transaction is active');
    });

    it('does not run the function nor roll back when BEGIN fails', async () => {
      t.sqlite.exec('BEGIN'); // another transaction already open on the connection
      const fn = vi.fn(async () => 1);
      await expect(db.executeInTransaction(fn)).rejects.toBe(
        'error returned from database: (code: 1) cannot start a transaction within a transaction',
      );
      expect(fn).not.toHaveBeenCalled();
      expect(sentSql()).not.toContain('ROLLBACK');
      t.sqlite.exec('ROLLBACK');
    });

    it('holds other statements until the transaction has ended, so a rollback never takes them along', async () => {
      let insideSent!: () => void;
      const inside = new Promise<void>((resolve) => (insideSent = resolve));
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      const transaction = db.executeInTransaction(async (tx) => {
        await tx.execute("INSERT INTO items (name) VALUES ('inside')");
        insideSent();
        await gate;
        throw new Error('abandon');
      });
      await inside;
      const outsideWrite = db.execute("INSERT INTO items (name) VALUES ('outside')");
      const outsideRead = db.select<{ name: string }>('SELECT name FROM items');
      let outsideDone = false;
      void outsideWrite.then(() => (outsideDone = true));
      await Promise.resolve();
      await Promise.resolve();
      expect(outsideDone).toBe(false);
      expect(sentSql()).not.toContain("INSERT INTO items (name) VALUES ('outside')");
      release();
      await expect(transaction).rejects.toThrow('abandon');
      await outsideWrite;
      expect(await outsideRead).toEqual([{ name: 'outside' }]);
      expect(names()).toEqual(['outside']);
    });

    it('runs concurrent transactions one after another', async () => {
      const run = (name: string) =>
        db.executeInTransaction(async (tx) => {
          await tx.execute('INSERT INTO items (name) VALUES (?)', [name]);
          await Promise.resolve();
          await tx.execute('UPDATE items SET size = (SELECT COUNT(*) FROM items) WHERE name = ?', [name]);
        });
      await Promise.all([run('a'), run('b'), run('c')]);
      expect(t.sqlite.prepare('SELECT name, size FROM items ORDER BY id').all()).toEqual([
        { name: 'a', size: 1 },
        { name: 'b', size: 2 },
        { name: 'c', size: 3 },
      ]);
      expect(sentSql().filter((q) => q === 'BEGIN TRANSACTION')).toHaveLength(3);
    });

    it('refuses statements through a finished transaction', async () => {
      let leaked: import('./database.service').SqlExecutor | undefined;
      await db.executeInTransaction(async (tx) => {
        leaked = tx;
      });
      await expect(leaked!.execute("INSERT INTO items (name) VALUES ('late')")).rejects.toThrow('Transaction already finished');
    });
  });
});

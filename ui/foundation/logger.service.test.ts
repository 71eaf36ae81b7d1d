import { TestBed } from '@angular/core/testing';

import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { LOG_ROTATION_THRESHOLD, LogFileWriter } from './log-file-writer';
import {
  LOG_DEV_BUILD,
  LogEntry,
  LogLevel,
  LoggerService,
  formatConsoleEntry,
  formatLogData,
  formatLogLine,
  logBootstrapError,
} from './logger.service';

const AT = new Date('2025-01-31T09:05:00.123Z');
const entry = (over: Partial<LogEntry> = {}): LogEntry => ({ timestamp: AT, level: LogLevel.INFO, message: 'hello', ...over });

describe('log formatting', () => {
  const shared = { id: 1 };
  const cyclic: Record<string, unknown> = { name: 'loop' };
  cyclic['self'] = cyclic;
  const error = new TypeError('bad thing');

  it.each<[string, unknown, string]>([
    ['text unchanged', 'plain text', 'plain text'],
    ['number', 42.5, '42.5'],
    ['truth value', false, 'false'],
    ['null', null, 'null'],
    ['error as compact JSON', error, JSON.stringify({ name: 'TypeError', message: 'bad thing', stack: error.stack })],
    ['shared object', { a: shared, b: shared }, '{\n  "a": {\n    "id": 1\n  },\n  "b": "[Circular]"\n}'],
    ['cycle', cyclic, '{\n  "name": "loop",\n  "self": "[Circular]"\n}'],
    ['nested error', { cause: new Error('x') }, '{\n  "cause": {}\n}'],
    ['value JSON cannot hold', 10n, '10'],
  ])('formats data: %s', (_label, data, expected) => {
    expect(formatLogData(data)).toBe(expected);
  });

  it.each<[Partial<LogEntry>, string]>([
    [{}, '2025-01-31T09:05:00.123Z [INFO] hello'],
    [{ context: 'Database', level: LogLevel.ERROR }, '2025-01-31T09:05:00.123Z [ERROR] [Database] hello'],
    [{ context: 'X', level: LogLevel.DEBUG, data: 'detail' }, '2025-01-31T09:05:00.123Z [DEBUG] [X] hello detail'],
    [{ level: LogLevel.WARN, data: 0 }, '2025-01-31T09:05:00.123Z [WARN] hello 0'],
  ])('formats the line of %j', (over, expected) => {
    expect(formatLogLine(entry(over))).toBe(expected);
  });

  it('formats console output with the level colour and the raw data', () => {
    const data = { a: 1 };
    expect(formatConsoleEntry(entry({ context: 'Ctx', level: LogLevel.WARN, data }))).toEqual([
      '%cWARN 2025-01-31T09:05:00.123Z [Ctx] hello',
      'color: #FF9800; font-weight: bold;',
      data,
    ]);
    expect(formatConsoleEntry(entry({ level: LogLevel.DEBUG }))).toEqual([
      '%cDEBUG 2025-01-31T09:05:00.123Z hello',
      'color: #9E9E9E; font-weight: bold;',
    ]);
  });
});

describe('LoggerService and LogFileWriter', () => {
  let t: TestDatabaseHost;
  let consoleCalls: { method: string; args: unknown[] }[];
  const logPath = () => `${t.logDir}/varnu.log`;
  const logText = () => t.fs.files.get(logPath());

  function setup(devBuild: boolean, installHost = true) {
    t = createTestDatabaseHost({ install: installHost });
    TestBed.configureTestingModule({ providers: [{ provide: LOG_DEV_BUILD, useValue: devBuild }] });
    consoleCalls = [];
    for (const method of ['debug', 'info', 'warn', 'error'] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void consoleCalls.push({ method, args }));
    }
    return { logger: TestBed.inject(LoggerService), writer: TestBed.inject(LogFileWriter) };
  }
  afterEach(() => t.dispose());

  describe('levels', () => {
    it('a development build records every level on the console and in the file', async () => {
      const { logger, writer } = setup(true);
      const log = logger.withContext('Shortcuts');
      log.debug('d');
      log.info('i');
      log.warn('w', { n: 1 });
      log.error('e');
      await writer.flush();
      expect(consoleCalls.map((c) => c.method)).toEqual(['debug', 'info', 'warn', 'error']);
      const lines = logText()!.split('\n');
      expect(lines.filter((l) => /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[/.test(l)).map((l) => l.slice(25))).toEqual([
        '[DEBUG] [Shortcuts] d',
        '[INFO] [Shortcuts] i',
        '[WARN] [Shortcuts] w {',
        '[ERROR] [Shortcuts] e',
      ]);
      expect(logText()!.endsWith('[ERROR] [Shortcuts] e\n')).toBe(true);
    });

    it('a released build records errors only, and never evaluates a message it drops', async () => {
      const { logger, writer } = setup(false);
      const log = logger.withContext('Database');
      const lazy = vi.fn(() => 'expensive');
      log.debug(lazy);
      log.info(lazy);
      log.warn(lazy);
      expect(lazy).not.toHaveBeenCalled();
      log.error(() => 'broken', 'why');
      await writer.flush();
      expect(consoleCalls.map((c) => c.method)).toEqual(['error']);
      expect(logText()).toMatch(/^\S+ \[ERROR\] \[Database\] broken why\n$/);
    });

    it('outside the desktop host writes the console only and never asks for the log folder', async () => {
      const { logger, writer } = setup(true, false);
      t.host.install(); // appears after the services were created: they must not use it
      logger.error('only console', 'Ctx');
      await writer.flush();
      expect(consoleCalls).toHaveLength(1);
      expect(t.host.calls).toEqual([]);
    });
  });

  describe('file', () => {
    it('creates the log folder and writes lines logged together as one batch, in order', async () => {
      const { logger, writer } = setup(true);
      for (let i = 0; i < 5; i++) logger.info(`line ${i}`);
      await writer.flush();
      logger.info('line 5');
      await writer.flush();
      expect(t.host.callsOf('plugin:fs|mkdir')).toEqual([
        { name: 'plugin:fs|mkdir', args: { path: t.logDir, options: { recursive: true } } },
      ]);
      expect(logText()!.split('\n').slice(0, -1).map((l) => l.replace(/^.* /, ''))).toEqual(['0', '1', '2', '3', '4', '5']);
      // The batch is taken once the writer is ready, so the five lines logged together go in one write.
      expect(t.host.callsOf('plugin:fs|write_text_file')).toHaveLength(2);
      expect(t.host.callsOf('plugin:path|resolve_directory')).toHaveLength(1);
    });

    it.each([
      ['exactly the threshold', 'x'.repeat(LOG_ROTATION_THRESHOLD), false],
      ['one byte more', 'x'.repeat(LOG_ROTATION_THRESHOLD + 1), true],
      ['the threshold in two-byte characters plus one byte', 'é'.repeat(LOG_ROTATION_THRESHOLD / 2) + 'x', true],
    ])('rotates a log of %s', async (_label, old, rotated) => {
      const { logger, writer } = setup(true);
      t.fs.mkdir(t.logDir, true);
      t.fs.writeText(logPath(), old);
      t.fs.writeText(`${logPath()}.1`, 'older backup');
      logger.info('next');
      await writer.flush();
      if (rotated) {
        expect(t.fs.files.get(`${logPath()}.1`)).toBe(old);
        expect(logText()).toMatch(/^\S+ \[INFO\] next\n$/);
      } else {
        expect(t.fs.files.get(`${logPath()}.1`)).toBe('older backup');
        expect(logText()!.startsWith(old)).toBe(true);
        expect(logText()!.slice(old.length)).toMatch(/^\S+ \[INFO\] next\n$/);
      }
    });

    it('appends to the large file when the rotation is refused', async () => {
      const { logger, writer } = setup(true);
      const big = 'y'.repeat(LOG_ROTATION_THRESHOLD + 10);
      t.fs.mkdir(t.logDir, true);
      t.fs.writeText(logPath(), big);
      t.fs.failOn('rename');
      logger.warn('kept');
      await writer.flush();
      expect(logText()!.slice(big.length)).toMatch(/\[WARN\] kept\n$/);
      expect(t.fs.exists(`${logPath()}.1`)).toBe(false);
    });

    it('keeps a log it cannot read and adds the batch at its end', async () => {
      const { logger, writer } = setup(true);
      t.fs.mkdir(t.logDir, true);
      t.fs.writeText(logPath(), 'precious history\n');
      t.fs.failOn('read_text_file');
      logger.info('kept');
      await writer.flush();
      expect(logText()).toMatch(/^precious history\n\S+ \[INFO\] kept\n$/);
    });

    it('drops a batch whose write fails and writes the next one', async () => {
      const { logger, writer } = setup(true);
      t.fs.mkdir(t.logDir, true);
      t.fs.writeText(logPath(), 'old\n');
      t.fs.failOn('write_text_file');
      logger.info('lost');
      await writer.flush();
      t.fs.clearFailures();
      logger.info('next');
      await writer.flush();
      expect(logText()).toMatch(/^old\n\S+ \[INFO\] next\n$/);
    });

    it('loses no line when the start-up failure report writes while a batch is in flight', async () => {
      const { logger, writer } = setup(false);
      t.fs.mkdir(t.logDir, true);
      t.fs.writeText(logPath(), 'old\n');
      // The host answers from worker threads: let the report land while the batch's write waits.
      let report: Promise<void> | null = null;
      t.host.on('plugin:fs|write_text_file', async (args) => {
        if (!report) {
          report = logBootstrapError('Application failed to bootstrap', 'not a database');
          await report;
        }
        const options = (args['options'] ?? {}) as { append?: boolean };
        t.fs.writeText(String(args['path']), String(args['data']), options.append === true);
      });
      logger.error('Failed to initialize database', 'Database', 'not a database');
      await writer.flush();
      const lines = logText()!.split('\n');
      expect(lines[0]).toBe('old');
      expect(lines.filter((l) => l.includes('[Database] Failed to initialize database not a database'))).toHaveLength(1);
      expect(lines.filter((l) => l.includes('[Bootstrap] Application failed to bootstrap "not a database"'))).toHaveLength(1);
    });

    it('drops batches while the log folder cannot be created, without failing the caller', async () => {
      const { logger, writer } = setup(true);
      t.fs.failOn('mkdir');
      expect(() => logger.error('first')).not.toThrow();
      await writer.flush();
      expect(t.fs.files.size).toBe(0);
      // Someone creates the folder later: the next batch gets through.
      t.fs.clearFailures();
      t.fs.mkdir(t.logDir, true);
      logger.error('second');
      await writer.flush();
      expect(logText()).toMatch(/^\S+ \[ERROR\] second\n$/);
    });

    it('drops every batch when the log folder is unknown', async () => {
      const { logger, writer } = setup(true);
      t.host.on('plugin:path|resolve_directory', () => {
        throw 'no log folder';
      });
      logger.error('a');
      await writer.flush();
      logger.error('b');
      await writer.flush();
      expect(t.host.calls.filter((c) => c.name.startsWith('plugin:fs|'))).toEqual([]);
      expect(consoleCalls).toHaveLength(2);
    });
  });
});

describe('logBootstrapError', () => {
  let t: TestDatabaseHost;
  let errors: unknown[][];
  beforeEach(() => {
    t = createTestDatabaseHost();
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  });
  afterEach(() => t.dispose());
  const logPath = () => `${t.logDir}/varnu.log`;

  it('adds one line after the existing log and shows the failure on the console', async () => {
    const failure = new Error('migration 10 failed');
    t.fs.mkdir(t.logDir, true);
    t.fs.writeText(logPath(), 'earlier\n');
    await logBootstrapError('Application failed to bootstrap', failure);
    const [, line, rest] = /^earlier\n(.*)\n(.*)$/s.exec(t.fs.files.get(logPath())!)!;
    expect(rest).toBe('');
    expect(line).toMatch(/^\S+Z \[ERROR\] \[Bootstrap\] Application failed to bootstrap \{"name":"Error"/);
    expect(JSON.parse(line.slice(line.indexOf('{')))).toEqual({
      name: 'Error',
      message: 'migration 10 failed',
      stack: failure.stack,
    });
    expect(errors[0]?.[0]).toBe('%cERROR');
    expect(errors[0]?.[1]).toBe(
      'color: white; background-color: #F44336; padding: 2px 6px; border-radius: 3px; font-weight: bold;',
    );
    expect(errors[0]?.[2]).toMatch(/Z \[Bootstrap\] Application failed to bootstrap$/);
  });

  it.each<[string, unknown, string]>([
    ['a text failure', 'error returned from database: (code: 26) file is not a database', '"error returned from database: (code: 26) file is not a database"'],
    ['no failure', undefined, 'undefined'],
  ])('creates a missing log with the line alone for %s', async (_label, failure, json) => {
    t.fs.mkdir(t.logDir, true);
    await logBootstrapError('Application failed to bootstrap', failure);
    expect(t.fs.files.get(logPath())).toMatch(
      new RegExp(`^\\S+ \\[ERROR\\] \\[Bootstrap\\] Application failed to bootstrap ${json.replace(/[()]/g, '\\$&')}\\n$`),
    );
  });

  it('neither creates the log folder nor fails when it is missing', async () => {
    await expect(logBootstrapError('Application failed to bootstrap', new Error('x'))).resolves.toBeUndefined();
    expect(t.fs.exists(t.logDir)).toBe(false);
    expect(t.fs.files.size).toBe(0);
  });
});

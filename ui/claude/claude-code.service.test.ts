import { TestBed } from '@angular/core/testing';
import type { Observable } from 'rxjs';

import { CLAUDE_STREAM_EVENT, type ClaudeStreamPayload, type SpawnArgs } from '../foundation/host';
import { LoggerService } from '../foundation/logger.service';
import { FakeHost } from '../testing/fake-host';
import {
  ClaudeCodeService,
  NotInDesktopHostError,
  normalizeProjectPath,
  projectSentence,
  toClaudeError,
} from './claude-code.service';
import type { StreamEvent } from './stream-event';

const NOT_FOUND = 'Claude CLI not found. Install with: npm install -g @anthropic-ai/claude-code';

interface Collected {
  events: StreamEvent[];
  completed: boolean;
  errored: unknown;
  unsubscribe(): void;
}

function collect(stream: Observable<StreamEvent>): Collected {
  const out: Collected = { events: [], completed: false, errored: undefined, unsubscribe: () => undefined };
  const sub = stream.subscribe({
    next: (e) => out.events.push(e),
    complete: () => (out.completed = true),
    error: (e) => (out.errored = e ?? 'error'),
  });
  out.unsubscribe = () => sub.unsubscribe();
  return out;
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A host whose spawned runs the test drives by emitting their events. */
class ClaudeHost extends FakeHost {
  spawned: SpawnArgs[] = [];
  killed: string[] = [];
  spawnAnswer: () => Promise<unknown> = async () => null;

  constructor() {
    super();
    this.on('spawn_claude_cli', (args) => {
      this.spawned.push(args['payload'] as SpawnArgs);
      return this.spawnAnswer();
    });
    this.on('kill_claude_cli', (args) => {
      this.killed.push(args['sessionId'] as string);
      return null;
    });
  }

  get session(): string {
    return this.spawned[this.spawned.length - 1].session_id;
  }

  send(event_type: ClaudeStreamPayload['event_type'], data: string | null, exit_code: number | null = null) {
    this.emit(CLAUDE_STREAM_EVENT, { session_id: this.session, event_type, data, exit_code });
  }
}

const INIT_LINE = JSON.stringify({
  type: 'system',
  subtype: 'init',
  session_id: 'tool-1',
  cwd: '/p',
  model: 'm',
  claude_code_version: '2',
});
const TEXT_LINE = JSON.stringify({ type: 'assistant', message: { content: [{ type: 'text', text: 'hi' }] } });
const RESULT_LINE = JSON.stringify({ type: 'result', subtype: 'success', result: 'done' });

describe('ClaudeCodeService', () => {
  let host: ClaudeHost;

  beforeEach(() => {
    TestBed.resetTestingModule();
    host = new ClaudeHost().install();
    for (const level of ['debug', 'info', 'warn', 'error'] as const) {
      vi.spyOn(console, level).mockImplementation(() => undefined);
    }
  });

  afterEach(() => {
    host.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const service = () => TestBed.inject(ClaudeCodeService);

  describe('building the run', () => {
    it('passes the argument list in order, with the normalised folder and skipped permissions', async () => {
      collect(
        service().send('Fix the bug', {
          projectPath: '/home//me/proj//',
          systemPrompt: 'You are a coder.',
          skipPermissions: true,
        }),
      );
      await settle();
      expect(host.spawned).toHaveLength(1);
      const { session_id, args, cwd } = host.spawned[0];
      expect(session_id).toMatch(/^[0-9a-f-]{36}$/);
      expect(cwd).toBe('/home/me/proj');
      expect(args).toEqual([
        '-p',
        'Fix the bug',
        '--add-dir',
        '/home/me/proj',
        '--append-system-prompt',
        'You are a coder.\n\n---\n\nTu travailles sur le projet situé dans: /home/me/proj. \n  Toutes tes analyses et modifications doivent concerner ce projet.',
        '--output-format',
        'stream-json',
        '--verbose',
        '--dangerously-skip-permissions',
      ]);
    });

    it('inlines the history into the prompt and treats an empty system prompt as absent', async () => {
      collect(
        service().send('And now?', {
          projectPath: '/p',
          systemPrompt: '',
          history: [
            { role: 'user', content: 'First question' },
            { role: 'assistant', content: 'First answer' },
          ],
        }),
      );
      await settle();
      const args = host.spawned[0].args;
      expect(args[1]).toBe(
        'Previous conversation:\nHuman: First question\n\nAssistant: First answer\n\nCurrent request:\nHuman: And now?',
      );
      expect(args[5]).toBe(projectSentence('/p'));
      expect(args).not.toContain('--dangerously-skip-permissions');
    });

    it('gives each run its own session id', async () => {
      collect(service().send('a', { projectPath: '/p' }));
      collect(service().send('b', { projectPath: '/p' }));
      await settle();
      expect(new Set(host.spawned.map((s) => s.session_id)).size).toBe(2);
    });
  });

  describe('normalizeProjectPath', () => {
    it.each([
      ['/a/b/', '/a/b'],
      ['/a/b///', '/a/b'],
      ['C:\\proj\\\\', 'C:\\proj'],
      ['/a//b', '/a/b'],
      ['/a//b//c', '/a/b/c'],
      ['/a///b', '/a//b'],
      ['file://host/x', 'file://host/x'],
      ['/', '/'],
      ['  /a ', '  /a '],
    ])('%j becomes %j', (input, output) => {
      expect(normalizeProjectPath(input)).toBe(output);
    });

    it.each([
      [undefined, 'projectPath is required'],
      ['', 'projectPath is required'],
      ['  \t', 'projectPath cannot be empty'],
    ])('%j fails with %j', (input, message) => {
      expect(() => normalizeProjectPath(input)).toThrow(message);
    });
  });

  describe('the stream', () => {
    it('emits one event per non-blank line in order, skips other sessions, and completes on exit 0', async () => {
      const warn = vi.spyOn(TestBed.inject(LoggerService), 'warn');
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      host.send('stdout', INIT_LINE);
      host.send('stdout', '   ');
      host.send('stdout', '');
      host.emit(CLAUDE_STREAM_EVENT, { session_id: 'other', event_type: 'stdout', data: TEXT_LINE, exit_code: null });
      host.send('stderr', '  warning: slow  ');
      host.send('stdout', 'not json');
      host.send('stdout', TEXT_LINE);
      host.send('stdout', RESULT_LINE);
      expect(run.completed).toBe(false);
      host.send('exit', null, 0);
      expect(run.events.map((e) => e.type)).toEqual(['system', 'parse_error', 'assistant', 'result']);
      expect(run.events[1]).toMatchObject({ rawLine: 'not json' });
      expect(run.completed).toBe(true);
      expect(run.errored).toBeUndefined();
      expect(warn).toHaveBeenCalledWith('Claude stderr', 'ClaudeCode', 'warning: slow');
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
      expect(service().activeCount).toBe(0);
    });

    it.each([
      [1, 'Process exited with code 1'],
      [137, 'Process exited with code 137'],
      [0, null],
      [null, null],
    ])('after events, an exit with code %j ends with failure %j', async (code, failure) => {
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      host.send('stdout', INIT_LINE);
      host.send('stdout', TEXT_LINE);
      host.send('exit', null, code);
      const expected: unknown[] = [{ type: 'system' }, { type: 'assistant' }];
      if (failure) expected.push({ type: 'parse_error', rawLine: '', error: failure });
      expect(run.events).toMatchObject(expected);
      expect(run.events).toHaveLength(expected.length);
      expect(run.completed).toBe(true);
    });

    it('ends with the text of a host error event', async () => {
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      host.send('stdout', INIT_LINE);
      host.send('error', 'Read error: stream did not contain valid UTF-8');
      host.send('stdout', TEXT_LINE);
      expect(run.events).toEqual([
        expect.objectContaining({ type: 'system' }),
        { type: 'parse_error', rawLine: '', error: 'Read error: stream did not contain valid UTF-8' },
      ]);
      expect(run.completed).toBe(true);
    });

    it('logs the start and the exit of a run', async () => {
      const logger = TestBed.inject(LoggerService);
      const info = vi.spyOn(logger, 'info');
      const error = vi.spyOn(logger, 'error');
      collect(service().send('x', { projectPath: '/p' }));
      await settle();
      const sessionId = host.session;
      expect(info).toHaveBeenCalledWith('Starting Claude session', 'ClaudeCode', { sessionId, activeCount: 1 });
      host.send('stdout', TEXT_LINE);
      host.send('exit', null, 2);
      expect(info).toHaveBeenCalledWith('Claude process exited', 'ClaudeCode', {
        exit_code: 2,
        sessionId,
        eventCount: 2,
        remainingActive: 0,
      });
      expect(error).toHaveBeenCalledWith('Claude process failed', 'ClaudeCode', { exit_code: 2, eventCount: 2 });
    });
  });

  describe('failures of the start', () => {
    it.each([
      ['the tool is missing', NOT_FOUND, NOT_FOUND],
      ['the folder does not exist', 'Failed to spawn claude: No such file or directory', 'Failed to spawn claude: No such file or directory'],
    ])('%s: the host rejection arrives as parse_error with its own text', async (_name, rejection, error) => {
      host.spawnAnswer = () => Promise.reject(rejection);
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      expect(run.events).toEqual([{ type: 'parse_error', rawLine: '', error }]);
      expect(run.completed).toBe(true);
      expect(run.errored).toBeUndefined();
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
      expect(service().activeCount).toBe(0);
    });

    it.each([
      [{ projectPath: '' }, 'projectPath is required'],
      [{ projectPath: '   ' }, 'projectPath cannot be empty'],
      [undefined, 'projectPath is required'],
    ])('options %j fail with %j and start nothing', async (options, error) => {
      const run = collect(service().send('x', options as never));
      await settle();
      expect(run.events).toEqual([{ type: 'parse_error', rawLine: '', error }]);
      expect(run.completed).toBe(true);
      expect(host.spawned).toHaveLength(0);
    });

    it('outside the desktop host reports the tool as not found', async () => {
      host.uninstall();
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      expect(run.events).toEqual([{ type: 'parse_error', rawLine: '', error: 'Claude CLI executable not found' }]);
      expect(run.completed).toBe(true);
      expect(host.calls).toHaveLength(0);
    });
  });

  describe('teardown', () => {
    it('an already aborted signal emits "Request aborted" and calls nothing', async () => {
      const controller = new AbortController();
      controller.abort();
      const run = collect(service().send('x', { projectPath: '/p', signal: controller.signal }));
      await settle();
      expect(run.events).toEqual([{ type: 'parse_error', rawLine: '', error: 'Request aborted' }]);
      expect(run.completed).toBe(true);
      expect(host.calls).toHaveLength(0);
    });

    it('an abort mid-run kills the session and ends with "Request aborted"', async () => {
      const controller = new AbortController();
      const run = collect(service().send('x', { projectPath: '/p', signal: controller.signal }));
      await settle();
      host.send('stdout', INIT_LINE);
      controller.abort();
      host.send('stdout', TEXT_LINE);
      expect(run.events).toMatchObject([{ type: 'system' }, { type: 'parse_error', rawLine: '', error: 'Request aborted' }]);
      expect(run.completed).toBe(true);
      expect(host.killed).toEqual([host.session]);
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
    });

    it.each([
      [undefined, 120000],
      [5000, 5000],
    ])('with timeout %j the run is killed after %i ms', async (timeout, limit) => {
      vi.useFakeTimers();
      const run = collect(service().send('x', { projectPath: '/p', timeout }));
      await vi.advanceTimersByTimeAsync(0);
      host.send('stdout', INIT_LINE);
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(run.completed).toBe(false);
      expect(host.killed).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(run.events).toMatchObject([
        { type: 'system' },
        { type: 'parse_error', rawLine: '', error: `Request timed out after ${limit}ms` },
      ]);
      expect(run.completed).toBe(true);
      expect(host.killed).toEqual([host.session]);
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
    });

    it('unsubscribing kills the run and removes its listener; the run ends once', async () => {
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      run.unsubscribe();
      run.unsubscribe();
      await settle();
      expect(host.killed).toEqual([host.session]);
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
      expect(service().activeCount).toBe(0);
    });

    it('a teardown before the spawn resolves still kills the session once the process is registered', async () => {
      const spawn = deferred();
      host.spawnAnswer = () => spawn.promise;
      const run = collect(service().send('x', { projectPath: '/p', skipPermissions: true }));
      await settle();
      expect(host.spawned).toHaveLength(1);
      run.unsubscribe();
      await settle();
      const killsBefore = host.killed.length;
      spawn.resolve(null);
      await settle();
      expect(host.killed.length).toBe(killsBefore + 1);
      expect(host.killed.at(-1)).toBe(host.session);
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
      expect(service().activeCount).toBe(0);
    });

    it('a teardown while the listener is being set up starts no process', async () => {
      const run = collect(service().send('x', { projectPath: '/p' }));
      run.unsubscribe();
      await settle();
      expect(host.spawned).toHaveLength(0);
      expect(host.listenerCount(CLAUDE_STREAM_EVENT)).toBe(0);
      expect(service().activeCount).toBe(0);
    });

    it('a run that exits before its spawn answer is not killed again', async () => {
      const spawn = deferred();
      host.spawnAnswer = () => spawn.promise;
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      host.send('stdout', RESULT_LINE);
      host.send('exit', null, 0);
      const kills = host.killed.length;
      spawn.resolve(null);
      await settle();
      expect(run.completed).toBe(true);
      expect(host.killed.length).toBe(kills);
    });

    it('a rejected kill is ignored', async () => {
      host.on('kill_claude_cli', () => Promise.reject('Failed to kill: No such process'));
      const run = collect(service().send('x', { projectPath: '/p' }));
      await settle();
      run.unsubscribe();
      await settle();
      expect(run.errored).toBeUndefined();
      expect(host.callsOf('kill_claude_cli')).toHaveLength(1);
    });
  });

  describe('toClaudeError', () => {
    it.each([
      [new Error('EACCES: permission denied'), 'PERMISSION_DENIED', 'EACCES: permission denied'],
      [new Error('Permission denied'), 'UNKNOWN', 'Permission denied'],
      [new Error('spawn claude ENOENT'), 'NOT_INSTALLED', 'Claude CLI executable not found'],
      [new Error('command not found'), 'NOT_INSTALLED', 'Claude CLI executable not found'],
      [new NotInDesktopHostError(), 'NOT_INSTALLED', 'Claude CLI executable not found'],
      [new Error('projectPath is required'), 'UNKNOWN', 'projectPath is required'],
      [NOT_FOUND, 'UNKNOWN', NOT_FOUND],
      [42, 'UNKNOWN', '42'],
    ])('%o maps to %s', (failure, code, message) => {
      expect(toClaudeError(failure)).toEqual({ code, message });
    });
  });

  describe('initialize', () => {
    it('probes the named programs in order, stops at the first that answers 0, and checks once', async () => {
      const probed: string[] = [];
      host.on('plugin:shell|execute', (args) => {
        probed.push(args['program'] as string);
        if (args['program'] === 'claude-local-bin') throw 'Program not allowed';
        return { code: args['program'] === 'claude-usr-local' ? 0 : 1, signal: null, stdout: '', stderr: '' };
      });
      const [a, b] = await Promise.all([service().initialize(), service().initialize()]);
      expect([a, b]).toEqual([true, true]);
      expect(await service().initialize()).toBe(true);
      expect(probed).toEqual(['claude-local-bin', 'claude', 'claude-usr-local']);
      expect(host.callsOf('plugin:shell|execute').map((c) => c.args['args'])).toEqual([
        ['--version'],
        ['--version'],
        ['--version'],
      ]);
      expect(service().foundProgramName).toBe('claude-usr-local');
    });

    it('answers false when no program answers, and outside the desktop host', async () => {
      host.on('plugin:shell|execute', () => ({ code: 1, signal: null, stdout: '', stderr: '' }));
      expect(await service().initialize()).toBe(false);
      expect(host.callsOf('plugin:shell|execute')).toHaveLength(4);
      TestBed.resetTestingModule();
      host.uninstall();
      expect(await TestBed.inject(ClaudeCodeService).initialize()).toBe(false);
    });
  });
});

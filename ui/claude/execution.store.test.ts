import { TestBed } from '@angular/core/testing';

import { ExecutionStore, isDisplayableStep, toolCommand } from './execution.store';
import { parseStreamLine } from './stream-parser';
import type { StreamEvent } from './stream-event';

// Events go through the real parser, as they do in a run.
const ev = (value: unknown): StreamEvent => parseStreamLine(JSON.stringify(value));

const init = (session_id = 'tool-session') =>
  ev({ type: 'system', subtype: 'init', session_id, cwd: '/p', model: 'opus', tools: ['Bash', 'Read'], claude_code_version: '2' });
const assistant = (...content: unknown[]) => ev({ type: 'assistant', message: { content } });
const toolUse = (id: string, name: string | undefined, input: unknown = {}) => ({ type: 'tool_use', id, name, input });
const text = (t: string) => ({ type: 'text', text: t });
const results = (...content: unknown[]) => ev({ type: 'user', message: { content } });
const toolResult = (tool_use_id: string, content?: unknown, is_error?: boolean) => ({
  type: 'tool_result',
  tool_use_id,
  ...(content === undefined ? {} : { content }),
  ...(is_error === undefined ? {} : { is_error }),
});
const result = (fields: Record<string, unknown>) =>
  ev({
    type: 'result',
    subtype: 'success',
    duration_ms: 1500,
    duration_api_ms: 1200,
    total_cost_usd: 0.25,
    num_turns: 4,
    usage: { input_tokens: 100, output_tokens: 50, cache_read_input_tokens: 10 },
    ...fields,
  });

describe('ExecutionStore', () => {
  let store: ExecutionStore;

  beforeEach(() => {
    TestBed.resetTestingModule();
    store = TestBed.inject(ExecutionStore);
  });

  it('ignores events while idle and has no session', () => {
    store.processEvent(init());
    store.processEvent(assistant(text('hello')));
    expect(store.status()).toBe('idle');
    expect(store.thinkingSteps()).toEqual([]);
    expect(store.currentSession()).toBeNull();
  });

  it('starts running with a fresh state, and the init event names the session, model and tools', () => {
    store.startExecution();
    store.processEvent(assistant(text('old')));
    store.startExecution('run-1');
    expect(store.thinkingSteps()).toEqual([]);
    expect(store.isRunning()).toBe(true);
    expect(store.currentSession()).toMatchObject({ id: 'run-1', isActive: true, steps: [], tools: [] });
    expect(store.currentSession()?.endTime).toBeUndefined();
    store.processEvent(init('tool-42'));
    expect(store.currentSession()).toMatchObject({ id: 'tool-42', model: 'opus', tools: ['Bash', 'Read'] });
    store.startExecution();
    expect(store.sessionId()).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('turns tool uses, tool results and texts into steps, in order', () => {
    store.startExecution();
    store.processEvent(
      assistant(
        text('Let me look.'),
        text('   '),
        toolUse('t1', 'Read', { file_path: '/p/a.ts' }),
        toolUse('t2', 'Grep', { pattern: 'TODO' }),
        { type: 'thinking', thinking: 'hmm' },
      ),
    );
    expect(store.currentToolUse()).toMatchObject({ id: 't2', name: 'Grep', command: 'TODO' });
    store.processEvent(results(toolResult('t1', 'file text')));
    // The result of the Read is named after it; the Grep stays current.
    expect(store.currentToolUse()).toMatchObject({ id: 't2', name: 'Grep' });
    store.processEvent(results(toolResult('t2', [{ type: 'text', text: 'a.ts:1' }], true)));
    expect(store.currentToolUse()).toBeNull();
    store.processEvent(results(toolResult('unknown', 'stray')));

    const steps = store.thinkingSteps().map(({ id, timestamp, ...rest }) => {
      expect(id).toMatch(/^step-\d+-[0-9a-z]{1,7}$/);
      expect(new Date(timestamp).toISOString()).toBe(timestamp);
      return rest;
    });
    expect(steps).toEqual([
      { type: 'text', content: 'Let me look.' },
      { type: 'tool_use', toolName: 'Read', toolId: 't1', command: '/p/a.ts' },
      { type: 'tool_use', toolName: 'Grep', toolId: 't2', command: 'TODO' },
      { type: 'tool_result', toolName: 'Read', toolId: 't1', output: 'file text', truncated: false, isError: false },
      { type: 'tool_result', toolName: 'Grep', toolId: 't2', output: 'a.ts:1', truncated: false, isError: true },
      { type: 'tool_result', toolName: 'Tool', toolId: 'unknown', output: 'stray', truncated: false, isError: false },
    ]);
  });

  it.each([
    [500, false],
    [501, true],
  ])('a tool output of %i characters is cut: %s', (length, cut) => {
    const output = 'x'.repeat(length - 1) + 'é';
    store.startExecution();
    store.processEvent(assistant(toolUse('t1', 'Bash', { command: 'cat big' })));
    store.processEvent(results(toolResult('t1', output)));
    const step = store.thinkingSteps()[1];
    if (cut) {
      expect(step.output).toBe(output.slice(0, 500) + '...');
      expect(step.truncated).toBe(true);
      expect(step.fullOutput).toBe(output);
    } else {
      expect(step.output).toBe(output);
      expect(step.truncated).toBe(false);
      expect('fullOutput' in step).toBe(false);
    }
  });

  it('names a tool use with a blank name "Tool" and keeps its step; a result without content is empty', () => {
    store.startExecution();
    store.processEvent(assistant(toolUse('t1', '   ', { path: '/x' })));
    store.processEvent(results(toolResult('t1')));
    expect(store.thinkingSteps()).toMatchObject([
      { type: 'tool_use', toolName: 'Tool', command: '/x' },
      { type: 'tool_result', toolName: 'Tool', output: '', truncated: false, isError: false },
    ]);
  });

  it.each([
    ['Bash', { command: 'ls -la', file_path: 'no' }, 'ls -la'],
    ['Read', { file_path: '/a' }, '/a'],
    ['Write', { file_path: '/b', content: 'x' }, '/b'],
    ['Edit', { file_path: '/c' }, '/c'],
    ['Glob', { pattern: '**/*.ts' }, '**/*.ts'],
    ['Grep', { pattern: 'foo', path: '/p' }, 'foo'],
    ['Task', { description: 'Explore' }, 'Explore'],
    ['WebFetch', { url: 'https://x' }, 'https://x'],
    ['WebSearch', { query: 'q' }, 'q'],
    ['TodoWrite', { todos: [], command: 'no' }, undefined],
    ['Bash', {}, undefined],
    ['mcp__db__query', { query: 'select 1', path: '/db' }, '/db'],
    ['Custom', { file_path: 3 }, '3'],
    ['Custom', { other: 1 }, undefined],
  ])('the command of %s with %j is %j', (name, input, command) => {
    expect(toolCommand(name, input)).toBe(command);
  });

  it.each([
    ['success', false, 'All done', { status: 'success', finalMessage: 'All done', error: null }],
    ['success', true, 'Broke', { status: 'error', error: 'Broke', finalMessage: null }],
    ['error', false, '', { status: 'error', error: 'Unknown error', finalMessage: null }],
  ])('a result of subtype %s with is_error %s ends the run', (subtype, is_error, text, expected) => {
    store.startExecution();
    store.processEvent(assistant(toolUse('t1', 'Bash', { command: 'make' })));
    store.processEvent(result({ subtype, is_error, result: text }));
    expect({ status: store.status(), finalMessage: store.finalMessage(), error: store.error() }).toEqual(expected);
    expect(store.currentToolUse()).toBeNull();
    expect(store.statistics()).toEqual({
      durationMs: 1500,
      durationApiMs: 1200,
      totalCostUsd: 0.25,
      inputTokens: 100,
      outputTokens: 50,
      cacheReadTokens: 10,
      numTurns: 4,
    });
    const session = store.currentSession()!;
    expect(session.isActive).toBe(false);
    expect(session.endTime).toBeDefined();
    expect(session.stats).toEqual(store.statistics());
  });

  it('ignores every event after the first result, and parse errors and unknown kinds before it', () => {
    store.startExecution();
    store.processEvent(ev({ type: 'parse_error', rawLine: 'x', error: 'y' }));
    store.processEvent(parseStreamLine('not json'));
    store.processEvent(ev({ type: 'stream_event', x: 1 }));
    expect(store.thinkingSteps()).toEqual([]);
    store.processEvent(result({ result: 'first' }));
    const steps = store.thinkingSteps();
    store.processEvent(assistant(text('second run text')));
    store.processEvent(result({ subtype: 'error', is_error: true, result: 'second' }));
    store.processEvent(init('other'));
    expect(store.thinkingSteps()).toBe(steps);
    expect(store.status()).toBe('success');
    expect(store.finalMessage()).toBe('first');
    expect(store.sessionId()).not.toBe('other');
  });

  it('fails keeping its steps, and resets to idle', () => {
    store.startExecution();
    store.processEvent(assistant(text('working'), toolUse('t1', 'Bash', { command: 'npm test' })));
    store.failExecution('Request timed out after 300000ms');
    expect(store.status()).toBe('error');
    expect(store.error()).toBe('Request timed out after 300000ms');
    expect(store.currentToolUse()).toBeNull();
    expect(store.thinkingSteps()).toHaveLength(2);
    expect(store.currentSession()).toMatchObject({ isActive: false, error: 'Request timed out after 300000ms' });
    store.reset();
    expect(store.status()).toBe('idle');
    expect(store.thinkingSteps()).toEqual([]);
    expect(store.sessionId()).toBeNull();
    expect(store.currentSession()).toBeNull();
  });
});

describe('isDisplayableStep', () => {
  it.each([
    [{ type: 'tool_use', toolName: 'Bash' }, true],
    [{ type: 'tool_use', toolName: '  ' }, false],
    [{ type: 'tool_result', toolName: '', output: 'x' }, true],
    [{ type: 'tool_result', toolName: 'Read', output: '' }, true],
    [{ type: 'tool_result', output: ' ' }, false],
    [{ type: 'text', content: 'hi' }, true],
    [{ type: 'text', content: ' \n' }, false],
    [{ type: 'text', content: 42 }, false],
    [{ type: 'other', content: 'x' }, false],
    [null, false],
  ])('%j is displayable: %s', (step, shown) => {
    expect(isDisplayableStep(step as never)).toBe(shown);
  });
});

import { TestBed } from '@angular/core/testing';

import { ClaudeStreamParser } from './claude-stream-parser';
import {
  isAssistantEvent,
  isParseErrorEvent,
  isResultEvent,
  isSystemInitEvent,
  isTextBlock,
  isToolUseBlock,
  isUserEvent,
  toolResultText,
} from './stream-event';

const INIT = { type: 'system', subtype: 'init', session_id: 's1', cwd: '/p', model: 'm', claude_code_version: '2.0' };
const line = (value: unknown) => JSON.stringify(value);

describe('ClaudeStreamParser.parseLine', () => {
  const parser = () => TestBed.inject(ClaudeStreamParser);

  const errors: [string, string, string][] = [
    // [case, line, expected error]
    ['a line of blanks', '   \t ', 'Empty line'],
    ['the value null', 'null', "Cannot read properties of null (reading 'type')"],
    ['no type', line({ subtype: 'init' }), 'Missing event type'],
    ['an empty type', line({ type: '' }), 'Missing event type'],
    ['a number', '42', 'Missing event type'],
    ['system compact', line({ type: 'system', subtype: 'compact' }), 'Unknown system subtype: compact'],
    ['system without subtype', line({ type: 'system' }), 'Unknown system subtype: undefined'],
    ['init without session_id', line({ ...INIT, session_id: undefined }), 'Missing required field: session_id'],
    ['init without cwd', line({ ...INIT, cwd: undefined }), 'Missing required field: cwd'],
    ['init without model', line({ ...INIT, model: undefined }), 'Missing required field: model'],
    [
      'init without version',
      line({ ...INIT, claude_code_version: undefined }),
      'Missing required field: claude_code_version',
    ],
    ['assistant without message', line({ type: 'assistant' }), 'Missing message in assistant event'],
    [
      'assistant with text content',
      line({ type: 'assistant', message: { content: 'hi' } }),
      'Invalid content in assistant message',
    ],
    ['user without message', line({ type: 'user' }), 'Missing message in user event'],
    ['user without content', line({ type: 'user', message: {} }), 'Invalid content in user message'],
    ['result with odd subtype', line({ type: 'result', subtype: 'partial' }), 'Invalid result subtype: partial'],
  ];

  it.each(errors)('answers %s with its error text', (_name, input, error) => {
    const event = parser().parseLine(input);
    expect(event).toEqual({
      type: 'parse_error',
      rawLine: error === 'Empty line' ? input : input.trim(),
      error,
    });
  });

  it.each([
    ['not JSON', 'Starting claude...'],
    ['a cut-off object', '{"type":"assistant","mess'],
    ['a stray brace', '}'],
  ])('answers %s with the JSON reader message and the trimmed line', (_name, input) => {
    const event = parser().parseLine(`  ${input}  `);
    expect(isParseErrorEvent(event)).toBe(true);
    expect(event).toMatchObject({ rawLine: input });
    expect((event as { error: string }).error.length).toBeGreaterThan(0);
  });

  it('accepts an init event, fills defaults and drops other keys', () => {
    expect(parser().parseLine(line({ ...INIT, extra: 1, permissionMode: 'default' }))).toEqual({
      ...INIT,
      tools: [],
      mcp_servers: [],
    });
    // Presence is enough: a null value counts.
    expect(isSystemInitEvent(parser().parseLine(line({ ...INIT, model: null })))).toBe(true);
  });

  it('keeps only what the interface reads of an assistant event, with usage defaults', () => {
    const content = [
      { type: 'text', text: 'Hello' },
      { type: 'tool_use', id: 't1', name: 'Bash', input: { command: 'ls' } },
    ];
    const event = parser().parseLine(
      `\t${line({ type: 'assistant', session_id: 's1', parent: 'x', message: { id: 'm1', model: 'm', content } })} `,
    );
    expect(event).toEqual({
      type: 'assistant',
      session_id: 's1',
      message: { model: 'm', content, usage: { input_tokens: 0, output_tokens: 0 } },
    });
    const withUsage = parser().parseLine(
      line({ type: 'assistant', message: { content: [], usage: { input_tokens: 3, output_tokens: 4, x: 1 } } }),
    );
    expect(withUsage).toEqual({
      type: 'assistant',
      message: { content: [], usage: { input_tokens: 3, output_tokens: 4, x: 1 } },
    });
  });

  it('accepts a user event with its tool results unchanged', () => {
    const content = [{ type: 'tool_result', tool_use_id: 't1', content: 'out', is_error: false }];
    expect(parser().parseLine(line({ type: 'user', session_id: 's1', message: { role: 'user', content } }))).toEqual({
      type: 'user',
      session_id: 's1',
      message: { content },
    });
  });

  it('fills the defaults of a result event', () => {
    expect(parser().parseLine(line({ type: 'result', subtype: 'success' }))).toEqual({
      type: 'result',
      subtype: 'success',
      is_error: false,
      duration_ms: 0,
      duration_api_ms: 0,
      total_cost_usd: 0,
      result: '',
      num_turns: 0,
      usage: { input_tokens: 0, output_tokens: 0, cache_read_input_tokens: 0 },
    });
    const full = {
      type: 'result',
      subtype: 'error',
      session_id: 's1',
      is_error: true,
      duration_ms: 1200,
      duration_api_ms: 900,
      total_cost_usd: 0.0123,
      result: 'Failed',
      num_turns: 3,
      usage: { input_tokens: 10, output_tokens: 20, cache_read_input_tokens: 5, cache_creation_input_tokens: 7 },
    };
    expect(parser().parseLine(line(full))).toEqual({
      ...full,
      usage: { input_tokens: 10, output_tokens: 20, cache_read_input_tokens: 5 },
    });
  });

  it('passes an unknown event through unchanged, with all its keys', () => {
    const other = { type: 'stream_event', event: { delta: { text: 'x' } }, uuid: 'u', n: [1, 2] };
    expect(parser().parseLine(line(other))).toEqual(other);
  });

  it('never throws on hostile input', () => {
    const inputs = ['[]', '"text"', 'true', '{"type":5}', '{"type":"assistant","message":null}', '\u0000', '{'.repeat(5000)];
    for (const input of inputs) {
      expect(() => parser().parseLine(input)).not.toThrow();
      expect(parser().parseLine(input).type).toBeTruthy();
    }
  });
});

describe('event guards', () => {
  it.each([
    [isSystemInitEvent, { type: 'system', subtype: 'init' }, { type: 'system', subtype: 'compact' }],
    [isAssistantEvent, { type: 'assistant' }, { type: 'user' }],
    [isUserEvent, { type: 'user' }, { type: 'assistant' }],
    [isResultEvent, { type: 'result' }, { type: 'parse_error' }],
    [isParseErrorEvent, { type: 'parse_error' }, { type: 'result' }],
    [isToolUseBlock, { type: 'tool_use' }, { type: 'text' }],
    [isTextBlock, { type: 'text' }, { type: 'tool_use' }],
  ])('%o tells its kind apart', (guard, yes, no) => {
    expect(guard(yes as never)).toBe(true);
    expect(guard(no as never)).toBe(false);
    expect(guard(null as never)).toBe(false);
  });
});

describe('toolResultText', () => {
  it.each([
    [undefined, ''],
    ['plain', 'plain'],
    [
      [
        { type: 'text', text: 'a' },
        { type: 'text', text: 'b' },
      ],
      'a\nb',
    ],
    [[{ type: 'image', source: { x: 1 } }], '{"type":"image","source":{"x":1}}'],
    [{ k: 1 }, '{"k":1}'],
    [7, '7'],
  ])('turns %j into %j', (content, text) => {
    expect(toolResultText(content)).toBe(text);
  });
});

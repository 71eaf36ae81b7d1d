// Turns one line of the tool's stream-json output into a StreamEvent. Free of
// Angular so that benchmarks can load it alone.

import type {
  AssistantEvent,
  ParseErrorEvent,
  ResultEvent,
  StreamEvent,
  SystemInitEvent,
  UserEvent,
} from './stream-event';

const SYSTEM_REQUIRED_FIELDS = ['session_id', 'cwd', 'model', 'claude_code_version'] as const;

type Json = Record<string, unknown>;

const hasOwn = (o: object, key: string) => Object.prototype.hasOwnProperty.call(o, key);

function parseError(rawLine: string, error: string): ParseErrorEvent {
  return { type: 'parse_error', rawLine, error };
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** Never throws: a line it cannot accept becomes a "parse_error" event. */
export function parseStreamLine(line: string): StreamEvent {
  const trimmed = typeof line === 'string' ? line.trim() : '';
  if (trimmed === '') return parseError(typeof line === 'string' ? line : '', 'Empty line');
  try {
    return readEvent(trimmed, JSON.parse(trimmed));
  } catch (e) {
    const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
    return parseError(trimmed, message || 'Unknown JSON parse error');
  }
}

// Reading fields of a value without any (null) throws on purpose: that failure
// is answered like a JSON failure, with its own message.
function readEvent(raw: string, value: Json): StreamEvent {
  const type = value['type'];
  if (typeof type !== 'string' || type === '') return parseError(raw, 'Missing event type');
  switch (type) {
    case 'system':
      return readSystem(raw, value);
    case 'assistant':
      return readAssistant(raw, value);
    case 'user':
      return readUser(raw, value);
    case 'result':
      return readResult(raw, value);
    default:
      return value as StreamEvent;
  }
}

function readSystem(raw: string, value: Json): StreamEvent {
  if (value['subtype'] !== 'init') return parseError(raw, `Unknown system subtype: ${String(value['subtype'])}`);
  for (const field of SYSTEM_REQUIRED_FIELDS) {
    if (!hasOwn(value, field)) return parseError(raw, `Missing required field: ${field}`);
  }
  const event: SystemInitEvent = {
    type: 'system',
    subtype: 'init',
    session_id: value['session_id'] as string,
    cwd: value['cwd'] as string,
    model: value['model'] as string,
    tools: Array.isArray(value['tools']) ? (value['tools'] as string[]) : [],
    claude_code_version: value['claude_code_version'] as string,
    mcp_servers: Array.isArray(value['mcp_servers']) ? (value['mcp_servers'] as unknown[]) : [],
  };
  return event;
}

function readAssistant(raw: string, value: Json): StreamEvent {
  const message = value['message'] as Json | null | undefined;
  if (!message) return parseError(raw, 'Missing message in assistant event');
  if (!Array.isArray(message['content'])) return parseError(raw, 'Invalid content in assistant message');
  const usage = message['usage'] ?? { input_tokens: 0, output_tokens: 0 };
  const kept: AssistantEvent['message'] = {
    content: message['content'] as AssistantEvent['message']['content'],
    usage: usage as AssistantEvent['message']['usage'],
  };
  if (hasOwn(message, 'model')) kept.model = message['model'] as string;
  const event: AssistantEvent = { type: 'assistant', message: kept };
  if (hasOwn(value, 'session_id')) event.session_id = value['session_id'] as string;
  return event;
}

function readUser(raw: string, value: Json): StreamEvent {
  const message = value['message'] as Json | null | undefined;
  if (!message) return parseError(raw, 'Missing message in user event');
  if (!Array.isArray(message['content'])) return parseError(raw, 'Invalid content in user message');
  const event: UserEvent = {
    type: 'user',
    message: { content: message['content'] as UserEvent['message']['content'] },
  };
  if (hasOwn(value, 'session_id')) event.session_id = value['session_id'] as string;
  return event;
}

function readResult(raw: string, value: Json): StreamEvent {
  const subtype = value['subtype'];
  if (subtype !== 'success' && subtype !== 'error') {
    return parseError(raw, `Invalid result subtype: ${String(subtype)}`);
  }
  const usage = (value['usage'] ?? {}) as Json;
  const result = value['result'];
  const event: ResultEvent = {
    type: 'result',
    subtype,
    is_error: value['is_error'] === true,
    duration_ms: num(value['duration_ms']),
    duration_api_ms: num(value['duration_api_ms']),
    total_cost_usd: num(value['total_cost_usd']),
    result: typeof result === 'string' ? result : result === null || result === undefined ? '' : String(result),
    num_turns: num(value['num_turns']),
    usage: {
      input_tokens: num(usage['input_tokens']),
      output_tokens: num(usage['output_tokens']),
      cache_read_input_tokens: num(usage['cache_read_input_tokens']),
    },
  };
  if (hasOwn(value, 'session_id')) event.session_id = value['session_id'] as string;
  return event;
}

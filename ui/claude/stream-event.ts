// The events of the Claude tool's JSON stream as the interface reads them.

export interface TextBlock {
  type: 'text';
  text: string;
}

export interface ToolUseBlock {
  type: 'tool_use';
  id: string;
  name: string;
  input: Record<string, unknown>;
}

/** A block of an assistant message; blocks of other types are ignored by every reader. */
export type ContentBlock = TextBlock | ToolUseBlock | { type: string; [key: string]: unknown };

export interface ToolResultBlock {
  type: 'tool_result';
  tool_use_id: string;
  content?: unknown;
  is_error?: boolean;
}

export interface Usage {
  input_tokens: number;
  output_tokens: number;
  [key: string]: unknown;
}

export interface SystemInitEvent {
  type: 'system';
  subtype: 'init';
  session_id: string;
  cwd: string;
  model: string;
  tools: string[];
  claude_code_version: string;
  mcp_servers: unknown[];
}

export interface AssistantEvent {
  type: 'assistant';
  session_id?: string;
  message: {
    model?: string;
    content: ContentBlock[];
    usage: Usage;
  };
}

export interface UserEvent {
  type: 'user';
  session_id?: string;
  message: {
    content: ToolResultBlock[];
  };
}

export interface ResultEvent {
  type: 'result';
  subtype: 'success' | 'error';
  session_id?: string;
  is_error: boolean;
  duration_ms: number;
  duration_api_ms: number;
  total_cost_usd: number;
  result: string;
  num_turns: number;
  usage: {
    input_tokens: number;
    output_tokens: number;
    cache_read_input_tokens: number;
  };
}

export interface ParseErrorEvent {
  type: 'parse_error';
  rawLine: string;
  error: string;
}

/** Any other event object of the tool, passed through unchanged. */
export interface OtherEvent {
  type: string;
  [key: string]: unknown;
}

export type StreamEvent =
  | SystemInitEvent
  | AssistantEvent
  | UserEvent
  | ResultEvent
  | ParseErrorEvent
  | OtherEvent;

/** Tool names the interface knows, with the input key it shows (null: none). */
export const KNOWN_TOOLS: Readonly<Record<string, string | null>> = {
  Bash: 'command',
  Read: 'file_path',
  Write: 'file_path',
  Edit: 'file_path',
  Glob: 'pattern',
  Grep: 'pattern',
  Task: 'description',
  WebFetch: 'url',
  WebSearch: 'query',
  TodoWrite: null,
  AskUserQuestion: null,
  NotebookEdit: null,
};

/** Input keys read, in order, for a tool the interface does not know. */
export const FALLBACK_INPUT_KEYS = ['command', 'file_path', 'path', 'query'] as const;

type Typed = { type?: unknown; subtype?: unknown } | null | undefined;

export function isSystemInitEvent(e: Typed): e is SystemInitEvent {
  return !!e && e.type === 'system' && e.subtype === 'init';
}

export function isAssistantEvent(e: Typed): e is AssistantEvent {
  return !!e && e.type === 'assistant';
}

export function isUserEvent(e: Typed): e is UserEvent {
  return !!e && e.type === 'user';
}

export function isResultEvent(e: Typed): e is ResultEvent {
  return !!e && e.type === 'result';
}

export function isParseErrorEvent(e: Typed): e is ParseErrorEvent {
  return !!e && e.type === 'parse_error';
}

export function isToolUseBlock(b: Typed): b is ToolUseBlock {
  return !!b && b.type === 'tool_use';
}

export function isTextBlock(b: Typed): b is TextBlock {
  return !!b && b.type === 'text';
}

/** A "parse_error" event of the run service: an empty raw line and the failure's text. */
export function runFailure(error: string): ParseErrorEvent {
  return { type: 'parse_error', rawLine: '', error };
}

/**
 * A tool result's content as text. The tool writes either a text or a list of
 * blocks; the text blocks are joined by line feeds, other blocks shown as JSON.
 */
export function toolResultText(content: unknown): string {
  if (content === null || content === undefined) return '';
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) {
    return content
      .map((block) => {
        if (typeof block === 'string') return block;
        if (block && typeof block === 'object' && (block as { type?: unknown }).type === 'text') {
          const text = (block as { text?: unknown }).text;
          return typeof text === 'string' ? text : '';
        }
        return safeJson(block);
      })
      .join('\n');
  }
  if (typeof content === 'object') return safeJson(content);
  return String(content);
}

function safeJson(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

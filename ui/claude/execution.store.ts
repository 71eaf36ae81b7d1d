import { computed } from '@angular/core';
import { patchState, signalStore, withComputed, withMethods, withState } from '@ngrx/signals';

import {
  FALLBACK_INPUT_KEYS,
  KNOWN_TOOLS,
  type StreamEvent,
  isAssistantEvent,
  isResultEvent,
  isSystemInitEvent,
  isTextBlock,
  isToolUseBlock,
  isUserEvent,
  toolResultText,
} from './stream-event';

export type ExecutionStatus = 'idle' | 'running' | 'success' | 'error';

export type ExecutionStepType = 'tool_use' | 'tool_result' | 'text';

export interface ExecutionStep {
  id: string;
  timestamp: string;
  type: ExecutionStepType;
  toolName?: string;
  toolId?: string;
  command?: string;
  output?: string;
  truncated?: boolean;
  fullOutput?: string;
  isError?: boolean;
  content?: string;
}

export interface CurrentToolUse {
  id: string;
  name: string;
  command?: string;
  startedAt: string;
}

export interface ExecutionStatistics {
  durationMs: number;
  durationApiMs: number;
  totalCostUsd: number;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  numTurns: number;
}

export interface ExecutionSession {
  id: string;
  isActive: boolean;
  startTime: string;
  endTime?: string;
  steps: ExecutionStep[];
  stats?: ExecutionStatistics;
  finalMessage?: string;
  error?: string;
  model?: string;
  tools: string[];
}

export interface ExecutionState {
  status: ExecutionStatus;
  sessionId: string | null;
  startedAt: string | null;
  thinkingSteps: ExecutionStep[];
  currentToolUse: CurrentToolUse | null;
  finalMessage: string | null;
  statistics: ExecutionStatistics | null;
  error: string | null;
  model: string | null;
  tools: string[];
}

/** Tool outputs longer than this are cut in the step, the whole text kept beside. */
export const OUTPUT_PREVIEW_LENGTH = 500;

const initialState: ExecutionState = {
  status: 'idle',
  sessionId: null,
  startedAt: null,
  thinkingSteps: [],
  currentToolUse: null,
  finalMessage: null,
  statistics: null,
  error: null,
  model: null,
  tools: [],
};

const isBlank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

/** Whether a step has something to show. */
export function isDisplayableStep(step: Partial<ExecutionStep> | null | undefined): boolean {
  if (!step) return false;
  switch (step.type) {
    case 'tool_use':
      return !isBlank(step.toolName);
    case 'tool_result':
      return !isBlank(step.toolName) || !isBlank(step.output);
    case 'text':
      return !isBlank(step.content);
    default:
      return false;
  }
}

const now = () => new Date().toISOString();

function stepId(): string {
  return `step-${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
}

function asText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : toolResultText(value);
}

/** The command shown for a tool use, from its input, by tool name. */
export function toolCommand(name: string, input: unknown): string | undefined {
  if (!input || typeof input !== 'object') return undefined;
  const fields = input as Record<string, unknown>;
  if (Object.prototype.hasOwnProperty.call(KNOWN_TOOLS, name)) {
    const key = KNOWN_TOOLS[name];
    return key ? asText(fields[key]) : undefined;
  }
  for (const key of FALLBACK_INPUT_KEYS) {
    const value = asText(fields[key]);
    if (value !== undefined) return value;
  }
  return undefined;
}

function statisticsOf(event: Extract<StreamEvent, { type: 'result' }>): ExecutionStatistics {
  return {
    durationMs: event.duration_ms,
    durationApiMs: event.duration_api_ms,
    totalCostUsd: event.total_cost_usd,
    inputTokens: event.usage.input_tokens,
    outputTokens: event.usage.output_tokens,
    cacheReadTokens: event.usage.cache_read_input_tokens,
    numTurns: event.num_turns,
  };
}

function withoutAbsent<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

/** Progress of the one Claude run the interface shows. */
export const ExecutionStore = signalStore(
  { providedIn: 'root' },
  withState<ExecutionState>(initialState),
  withComputed((store) => ({
    isRunning: computed(() => store.status() === 'running'),
    currentSession: computed<ExecutionSession | null>(() => {
      const status = store.status();
      const id = store.sessionId();
      if (status === 'idle' || !id) return null;
      const session: ExecutionSession = {
        id,
        isActive: status === 'running',
        startTime: store.startedAt() ?? now(),
        steps: store.thinkingSteps(),
        tools: store.tools(),
      };
      if (status === 'success' || status === 'error') session.endTime = now();
      const stats = store.statistics();
      if (stats) session.stats = stats;
      const finalMessage = store.finalMessage();
      if (finalMessage) session.finalMessage = finalMessage;
      const error = store.error();
      if (error) session.error = error;
      const model = store.model();
      if (model) session.model = model;
      return session;
    }),
  })),
  withMethods((store) => {
    const addStep = (fields: Omit<ExecutionStep, 'id' | 'timestamp'>) => {
      const step: ExecutionStep = withoutAbsent({ id: stepId(), timestamp: now(), ...fields });
      if (isDisplayableStep(step)) patchState(store, { thinkingSteps: [...store.thinkingSteps(), step] });
    };

    const startToolUse = (block: { id?: unknown; name?: unknown; input?: unknown }) => {
      const name = typeof block.name === 'string' && block.name.trim() !== '' ? block.name.trim() : 'Tool';
      const id = asText(block.id);
      const command = toolCommand(name, block.input);
      patchState(store, { currentToolUse: withoutAbsent({ id: id ?? '', name, command, startedAt: now() }) });
      addStep({ type: 'tool_use', toolName: name, toolId: id, command });
    };

    const recordToolResult = (toolUseId: string | undefined, content: unknown, isError: boolean) => {
      const text = content === undefined || content === null ? '' : toolResultText(content);
      const truncated = text.length > OUTPUT_PREVIEW_LENGTH;
      const current = store.currentToolUse();
      const isCurrent = !!current && toolUseId !== undefined && current.id === toolUseId;
      const toolName = isCurrent
        ? current.name
        : toolUseId === undefined
          ? 'Tool'
          : (store.thinkingSteps().find((s) => s.type === 'tool_use' && s.toolId === toolUseId)?.toolName ?? 'Tool');
      addStep({
        type: 'tool_result',
        toolName,
        toolId: toolUseId,
        output: truncated ? `${text.slice(0, OUTPUT_PREVIEW_LENGTH)}...` : text,
        truncated,
        fullOutput: truncated ? text : undefined,
        isError,
      });
      if (isCurrent) patchState(store, { currentToolUse: null });
    };

    return {
      startExecution(id?: string): void {
        patchState(store, {
          ...initialState,
          status: 'running',
          sessionId: id ?? crypto.randomUUID(),
          startedAt: now(),
        });
      },

      processEvent(event: StreamEvent): void {
        if (store.status() !== 'running' || !event) return;
        if (isSystemInitEvent(event)) {
          patchState(store, {
            sessionId: event.session_id,
            model: event.model ?? null,
            tools: Array.isArray(event.tools) ? event.tools : [],
          });
          return;
        }
        if (isAssistantEvent(event)) {
          if (event.session_id && !store.sessionId()) patchState(store, { sessionId: event.session_id });
          const blocks = Array.isArray(event.message?.content) ? event.message.content : [];
          for (const block of blocks) {
            if (isToolUseBlock(block)) startToolUse(block);
            else if (isTextBlock(block) && !isBlank(block.text)) addStep({ type: 'text', content: block.text });
          }
          return;
        }
        if (isUserEvent(event)) {
          const blocks = Array.isArray(event.message?.content) ? event.message.content : [];
          for (const block of blocks) {
            if (!block || typeof block !== 'object') continue;
            recordToolResult(asText(block.tool_use_id), block.content, block.is_error === true);
          }
          return;
        }
        if (isResultEvent(event)) {
          const failed = event.is_error === true || event.subtype === 'error';
          patchState(store, {
            status: failed ? 'error' : 'success',
            ...(failed ? { error: event.result || 'Unknown error' } : { finalMessage: event.result }),
            currentToolUse: null,
            statistics: statisticsOf(event),
          });
        }
      },

      failExecution(message: string): void {
        patchState(store, { status: 'error', error: message, currentToolUse: null });
      },

      reset(): void {
        patchState(store, initialState);
      },
    };
  }),
);

export type ExecutionStore = InstanceType<typeof ExecutionStore>;

import { Injectable, inject } from '@angular/core';
import { Observable } from 'rxjs';

import { CLAUDE_STREAM_EVENT, type ClaudeStreamPayload, commands, listen, shell } from '../foundation/host';
import { LoggerService } from '../foundation/logger.service';
import { PlatformService } from '../foundation/platform.service';
import { ClaudeStreamParser } from './claude-stream-parser';
import { type StreamEvent, runFailure } from './stream-event';

export interface ChatHistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

export interface ClaudeSendOptions {
  projectPath: string;
  history?: ChatHistoryEntry[];
  systemPrompt?: string;
  skipPermissions?: boolean;
  /** Total time limit of the run in milliseconds. */
  timeout?: number;
  signal?: AbortSignal;
}

export type ClaudeErrorCode = 'NOT_INSTALLED' | 'PERMISSION_DENIED' | 'UNKNOWN';

export interface ClaudeError {
  code: ClaudeErrorCode;
  message: string;
}

export const DEFAULT_TIMEOUT_MS = 120000;

/** Named programs of the permission set that may be the tool, tried in this order. */
export const CLAUDE_PROBE_PROGRAMS = ['claude-local-bin', 'claude', 'claude-usr-local', 'claude-homebrew'] as const;

export const REQUEST_ABORTED = 'Request aborted';
export const NOT_INSTALLED_MESSAGE = 'Claude CLI executable not found';

/** The error of a run started outside the desktop host. */
export class NotInDesktopHostError extends Error {
  constructor() {
    super('ClaudeCodeService requires the desktop host to run the Claude CLI');
    this.name = 'NotInDesktopHostError';
  }
}

/** The folder the tool works in, or an error for a missing or blank path. */
export function normalizeProjectPath(projectPath: string | null | undefined): string {
  if (projectPath === undefined || projectPath === null || projectPath === '') {
    throw new Error('projectPath is required');
  }
  if (projectPath.trim() === '') throw new Error('projectPath cannot be empty');
  const withoutTrailing = projectPath.replace(/[/\\]+$/, '');
  // The root folder itself must not become an empty working folder.
  if (withoutTrailing === '') return projectPath.startsWith('/') ? '/' : projectPath;
  return withoutTrailing.replace(/([^:])\/\//g, '$1/');
}

export function buildPrompt(message: string, history?: ChatHistoryEntry[]): string {
  if (!history || history.length === 0) return message;
  const previous = history
    .map((entry) => (entry.role === 'user' ? `Human: ${entry.content}` : `Assistant: ${entry.content}`))
    .join('\n\n');
  return `Previous conversation:\n${previous}\n\nCurrent request:\nHuman: ${message}`;
}

export function projectSentence(path: string): string {
  return `Tu travailles sur le projet situé dans: ${path}. \n  Toutes tes analyses et modifications doivent concerner ce projet.`;
}

export function buildSystemPrompt(path: string, systemPrompt?: string): string {
  const sentence = projectSentence(path);
  return systemPrompt ? `${systemPrompt}\n\n---\n\n${sentence}` : sentence;
}

export function buildArgs(prompt: string, path: string, systemPrompt: string, skipPermissions?: boolean): string[] {
  const args = [
    '-p',
    prompt,
    '--add-dir',
    path,
    '--append-system-prompt',
    systemPrompt,
    '--output-format',
    'stream-json',
    '--verbose',
  ];
  if (skipPermissions === true) args.push('--dangerously-skip-permissions');
  return args;
}

/** Case-sensitive, tested in this order. */
export function toClaudeError(failure: unknown): ClaudeError {
  if (failure instanceof Error) {
    const message = failure.message;
    if (message.includes('permission')) return { code: 'PERMISSION_DENIED', message };
    if (failure instanceof NotInDesktopHostError || message.includes('ENOENT') || message.includes('not found')) {
      return { code: 'NOT_INSTALLED', message: NOT_INSTALLED_MESSAGE };
    }
    return { code: 'UNKNOWN', message };
  }
  return { code: 'UNKNOWN', message: String(failure) };
}

interface KillHandle {
  kill(): Promise<void>;
}

/** What one subscription lends to the start of its run. */
interface RunControl {
  emit(event: StreamEvent): void;
  fail(error: string): void;
  complete(): void;
  handOver(handle: KillHandle): void;
  isFinished(): boolean;
}

/** Runs the Claude Code CLI through the host and offers its parsed events as a stream. */
@Injectable({ providedIn: 'root' })
export class ClaudeCodeService {
  private readonly platform = inject(PlatformService);
  private readonly parser = inject(ClaudeStreamParser);
  private readonly log = inject(LoggerService).withContext('ClaudeCode');

  private readonly activeSessions = new Set<string>();
  private foundProgram: string | null = null;
  private checked: Promise<boolean> | null = null;

  /** Number of runs under way. */
  get activeCount(): number {
    return this.activeSessions.size;
  }

  /** The named program found by the installation check, or null. */
  get foundProgramName(): string | null {
    return this.foundProgram;
  }

  /** Whether the tool is installed; checked once per start of the program. */
  initialize(): Promise<boolean> {
    // Concurrent callers share one check instead of probing twice.
    this.checked ??= this.checkInstallation();
    return this.checked;
  }

  private async checkInstallation(): Promise<boolean> {
    if (!this.platform.isInDesktopHost()) return false;
    for (const program of CLAUDE_PROBE_PROGRAMS) {
      try {
        const result = await shell.execute(program, ['--version']);
        if (result.code === 0) {
          this.foundProgram = program;
          return true;
        }
      } catch {
        // A refused name or a program that cannot start: try the next one.
      }
    }
    return false;
  }

  /**
   * One run per subscription. The stream never errors; every failure arrives as one
   * "parse_error" event with an empty raw line, right before completion.
   */
  send(message: string, sendOptions: ClaudeSendOptions): Observable<StreamEvent> {
    return new Observable<StreamEvent>((subscriber) => {
      // Missing options must end as a run failure, not as a stream error.
      const options: ClaudeSendOptions = sendOptions ?? { projectPath: '' };
      let finished = false;
      let timer: ReturnType<typeof setTimeout> | null = null;
      let killHandle: KillHandle | null = null;
      const signal = options.signal;

      const teardown = () => {
        if (finished) return;
        finished = true;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        signal?.removeEventListener('abort', onAbort);
        if (killHandle) killHandle.kill().catch(() => undefined);
      };

      const failAndComplete = (error: string) => {
        teardown();
        subscriber.next(runFailure(error));
        subscriber.complete();
      };

      function onAbort() {
        if (!finished) failAndComplete(REQUEST_ABORTED);
      }

      if (signal?.aborted) {
        subscriber.next(runFailure(REQUEST_ABORTED));
        subscriber.complete();
        return;
      }
      signal?.addEventListener('abort', onAbort);

      const timeout = validTimeout(options.timeout);
      const control: RunControl = {
        emit: (event) => {
          if (!finished) subscriber.next(event);
        },
        fail: (error) => {
          if (!finished) failAndComplete(error);
        },
        complete: () => {
          if (finished) return;
          teardown();
          subscriber.complete();
        },
        handOver: (handle) => {
          killHandle = handle;
          if (finished) return;
          timer = setTimeout(() => {
            timer = null;
            if (!finished) failAndComplete(`Request timed out after ${timeout}ms`);
          }, timeout);
        },
        isFinished: () => finished,
      };

      this.startRun(message, options, control).catch((failure: unknown) => {
        if (!finished) control.fail(toClaudeError(failure).message);
      });

      return teardown;
    });
  }

  private async startRun(message: string, options: ClaudeSendOptions, run: RunControl): Promise<void> {
    const path = normalizeProjectPath(options.projectPath);
    const sessionId = crypto.randomUUID();
    if (!this.platform.isInDesktopHost()) throw new NotInDesktopHostError();

    this.activeSessions.add(sessionId);
    this.log.info('Starting Claude session', { sessionId, activeCount: this.activeSessions.size });

    const prompt = buildPrompt(message, options.history);
    const args = buildArgs(prompt, path, buildSystemPrompt(path, options.systemPrompt), options.skipPermissions);

    let eventCount = 0;
    let processEnded = false;
    let unlisten: (() => void) | null = null;
    const stopListening = () => {
      unlisten?.();
      unlisten = null;
    };

    const onEvent = (payload: ClaudeStreamPayload) => {
      if (!payload || payload.session_id !== sessionId) return;
      eventCount++;
      switch (payload.event_type) {
        case 'stdout':
          if (typeof payload.data === 'string' && payload.data.trim() !== '') {
            run.emit(this.parser.parseLine(payload.data));
          }
          return;
        case 'stderr':
          if (typeof payload.data === 'string' && payload.data.trim() !== '') {
            this.log.warn('Claude stderr', payload.data.trim());
          }
          return;
        case 'exit': {
          processEnded = true;
          this.activeSessions.delete(sessionId);
          stopListening();
          const code = payload.exit_code;
          this.log.info('Claude process exited', {
            exit_code: code,
            sessionId,
            eventCount,
            remainingActive: this.activeSessions.size,
          });
          if (code !== 0 && code !== null && code !== undefined) {
            this.log.error('Claude process failed', { exit_code: code, eventCount });
            run.fail(`Process exited with code ${code}`);
            return;
          }
          if (code === null || code === undefined) {
            this.log.warn('Claude process exited with null code (may have been killed)', { eventCount });
          }
          run.complete();
          return;
        }
        case 'error':
          processEnded = true;
          this.activeSessions.delete(sessionId);
          stopListening();
          run.fail(typeof payload.data === 'string' ? payload.data : 'Unknown host error');
          return;
        default:
          return;
      }
    };

    try {
      unlisten = await listen<ClaudeStreamPayload>(CLAUDE_STREAM_EVENT, onEvent);
    } catch (failure) {
      this.activeSessions.delete(sessionId);
      throw failure;
    }

    const kill = async () => {
      const stopped = commands.killClaudeCli(sessionId).catch(() => undefined);
      this.activeSessions.delete(sessionId);
      stopListening();
      await stopped;
    };

    if (run.isFinished()) {
      // Torn down while the listener was being set up: start nothing.
      this.activeSessions.delete(sessionId);
      stopListening();
      return;
    }
    run.handOver({ kill });

    try {
      await commands.spawnClaudeCli({ session_id: sessionId, args, cwd: path });
    } catch (failure) {
      this.activeSessions.delete(sessionId);
      stopListening();
      throw failure;
    }

    if (run.isFinished() && !processEnded) {
      // The teardown came before the host had registered the process, so its kill
      // found nothing; stop the run now rather than let it go on unobserved.
      this.log.info('Stopping Claude session torn down before its start', { sessionId });
      await kill();
    }
  }
}

function validTimeout(timeout: number | undefined): number {
  return typeof timeout === 'number' && Number.isFinite(timeout) && timeout > 0 ? timeout : DEFAULT_TIMEOUT_MS;
}

import { Injectable, InjectionToken, inject, isDevMode } from '@angular/core';

import { LOG_FILE_NAME, LogFileWriter, appendToLogFile } from './log-file-writer';
import { hostAvailable, path as hostPath } from './host';
import { PlatformService } from './platform.service';

export enum LogLevel {
  DEBUG = 0,
  INFO = 1,
  WARN = 2,
  ERROR = 3,
}

export const LOG_LEVEL_NAMES: Record<LogLevel, string> = {
  [LogLevel.DEBUG]: 'DEBUG',
  [LogLevel.INFO]: 'INFO',
  [LogLevel.WARN]: 'WARN',
  [LogLevel.ERROR]: 'ERROR',
};

export const LOG_LEVEL_COLORS: Record<LogLevel, string> = {
  [LogLevel.DEBUG]: '#9E9E9E',
  [LogLevel.INFO]: '#2196F3',
  [LogLevel.WARN]: '#FF9800',
  [LogLevel.ERROR]: '#F44336',
};

export interface LogEntry {
  timestamp: Date;
  level: LogLevel;
  context?: string;
  message: string;
  data?: unknown;
}

/** A text, or a function evaluated only when the level passes. */
export type LogMessage = string | (() => string);

/** Whether this is a development build; tests provide false to act as a released build. */
export const LOG_DEV_BUILD = new InjectionToken<boolean>('LOG_DEV_BUILD', {
  providedIn: 'root',
  factory: () => isDevMode(),
});

function errorRecord(error: Error): { name: string; message: string; stack: string | undefined } {
  return { name: error.name, message: error.message, stack: error.stack };
}

export function formatLogData(data: unknown): string {
  if (data === null) return 'null';
  if (typeof data === 'string') return data;
  if (typeof data === 'number' || typeof data === 'boolean') return String(data);
  if (data instanceof Error) return JSON.stringify(errorRecord(data));
  try {
    // Any object seen before, cyclic or merely shared, is written once in full.
    const seen = new WeakSet<object>();
    const json = JSON.stringify(
      data,
      (_key, value: unknown) => {
        if (typeof value === 'object' && value !== null) {
          if (seen.has(value)) return '[Circular]';
          seen.add(value);
        }
        return value;
      },
      2,
    );
    return json === undefined ? String(data) : json;
  } catch {
    return String(data);
  }
}

export function formatLogLine(entry: LogEntry): string {
  const parts = [entry.timestamp.toISOString(), `[${LOG_LEVEL_NAMES[entry.level]}]`];
  if (entry.context) parts.push(`[${entry.context}]`);
  parts.push(entry.message);
  if (entry.data !== undefined) parts.push(formatLogData(entry.data));
  return parts.join(' ');
}

/** The console arguments: format text, style, then the raw data when there is some. */
export function formatConsoleEntry(entry: LogEntry): unknown[] {
  const parts = [`%c${LOG_LEVEL_NAMES[entry.level]} ${entry.timestamp.toISOString()}`];
  if (entry.context) parts.push(`[${entry.context}]`);
  parts.push(entry.message);
  const args: unknown[] = [parts.join(' '), `color: ${LOG_LEVEL_COLORS[entry.level]}; font-weight: bold;`];
  if (entry.data !== undefined) args.push(entry.data);
  return args;
}

@Injectable({ providedIn: 'root' })
export class LoggerService {
  private readonly platform = inject(PlatformService);
  private readonly fileWriter = inject(LogFileWriter);
  private readonly devBuild = inject(LOG_DEV_BUILD);
  /** A released build records errors only. */
  readonly minLevel: LogLevel = this.devBuild ? LogLevel.DEBUG : LogLevel.ERROR;

  debug(message: LogMessage, context?: string, data?: unknown): void {
    this.log(LogLevel.DEBUG, message, context, data);
  }

  info(message: LogMessage, context?: string, data?: unknown): void {
    this.log(LogLevel.INFO, message, context, data);
  }

  warn(message: LogMessage, context?: string, data?: unknown): void {
    this.log(LogLevel.WARN, message, context, data);
  }

  error(message: LogMessage, context?: string, data?: unknown): void {
    this.log(LogLevel.ERROR, message, context, data);
  }

  log(level: LogLevel, message: LogMessage, context?: string, data?: unknown): void {
    if (level < this.minLevel) return;
    const entry: LogEntry = {
      timestamp: new Date(),
      level,
      message: typeof message === 'function' ? message() : message,
    };
    if (context !== undefined) entry.context = context;
    if (data !== undefined) entry.data = data;
    const recorded = this.devBuild || level === LogLevel.ERROR;
    if (!recorded) return;
    this.writeToConsole(entry);
    if (this.platform.isInDesktopHost()) this.writeToFile(entry);
  }

  /** A logger for one module: `inject(LoggerService).withContext('Database')`. */
  withContext(context: string): ContextLogger {
    return new ContextLogger(this, context);
  }

  writeToConsole(entry: LogEntry): void {
    const args = formatConsoleEntry(entry);
    switch (entry.level) {
      case LogLevel.DEBUG:
        console.debug(...args);
        break;
      case LogLevel.INFO:
        console.info(...args);
        break;
      case LogLevel.WARN:
        console.warn(...args);
        break;
      default:
        console.error(...args);
    }
  }

  writeToFile(entry: LogEntry): void {
    try {
      this.fileWriter.write(formatLogLine(entry));
    } catch {
      // The file side never fails into the caller.
    }
  }
}

export class ContextLogger {
  constructor(
    private readonly parent: LoggerService,
    readonly context: string,
  ) {}

  debug(message: LogMessage, data?: unknown): void {
    this.parent.debug(message, this.context, data);
  }

  info(message: LogMessage, data?: unknown): void {
    this.parent.info(message, this.context, data);
  }

  warn(message: LogMessage, data?: unknown): void {
    this.parent.warn(message, this.context, data);
  }

  error(message: LogMessage, data?: unknown): void {
    this.parent.error(message, this.context, data);
  }
}

export const BOOTSTRAP_ERROR_MESSAGE = 'Application failed to bootstrap';

/**
 * Reports a failed start without any service: console, then one line at the end of varnu.log.
 * The folder is not created and the file not rotated; every failure is ignored.
 */
export async function logBootstrapError(message: string, failure: unknown): Promise<void> {
  const time = new Date().toISOString();
  const data = failure instanceof Error ? errorRecord(failure) : failure;
  console.error(
    '%cERROR',
    `color: white; background-color: ${LOG_LEVEL_COLORS[LogLevel.ERROR]}; padding: 2px 6px; border-radius: 3px; font-weight: bold;`,
    `${time} [Bootstrap] ${message}`,
    data,
  );
  if (!hostAvailable()) return;
  try {
    let json: string;
    try {
      json = data === undefined ? 'undefined' : (JSON.stringify(data) ?? String(data));
    } catch {
      json = String(data);
    }
    const folder = await hostPath.resolveDirectory('AppLog');
    await appendToLogFile(`${folder}/${LOG_FILE_NAME}`, `${time} [ERROR] [Bootstrap] ${message} ${json}\n`);
  } catch {
    // Nothing more can be done for a start that already failed.
  }
}

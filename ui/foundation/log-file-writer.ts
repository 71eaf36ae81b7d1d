import { Injectable, inject } from '@angular/core';

import { fs, path as hostPath } from './host';
import { PlatformService } from './platform.service';

export const LOG_FILE_NAME = 'varnu.log';
export const LOG_BACKUP_FILE_NAME = 'varnu.log.1';
/** Above this size the log moves to the backup before the next batch. */
export const LOG_ROTATION_THRESHOLD = 5 * 1024 * 1024;

/**
 * Appends lines to varnu.log in the application log folder, one batch at a time.
 * Every failure stays here: logging never fails into its caller.
 */
@Injectable({ providedIn: 'root' })
export class LogFileWriter {
  private readonly platform = inject(PlatformService);

  private prepared = false;
  private preparing: Promise<void> | null = null;
  private logDir: string | null = null;
  private queue: string[] = [];
  private busy = false;
  private idleWaiters: (() => void)[] = [];

  initialize(): Promise<void> {
    if (this.prepared) return Promise.resolve();
    if (!this.preparing) this.preparing = this.doInitialize();
    return this.preparing;
  }

  async doInitialize(): Promise<void> {
    if (!this.platform.isInDesktopHost()) {
      this.prepared = true;
      return;
    }
    try {
      this.logDir = await hostPath.resolveDirectory('AppLog');
      if (!(await fs.exists(this.logDir))) {
        await fs.mkdir(this.logDir, { recursive: true });
      }
    } catch {
      // The folder stays known when only its creation failed: the writes then fail and drop their batch.
    }
    this.prepared = true;
  }

  write(line: string): void {
    if (!this.platform.isInDesktopHost()) return;
    this.queue.push(line + '\n');
    void this.processQueue();
  }

  async processQueue(): Promise<void> {
    if (this.busy || this.queue.length === 0) return;
    this.busy = true;
    try {
      await this.initialize();
      if (this.logDir === null) {
        this.queue = [];
      } else {
        const logPath = `${this.logDir}/${LOG_FILE_NAME}`;
        await this.rotateIfNeeded(logPath);
        const batch = this.queue.join('');
        this.queue = [];
        await this.appendBatch(logPath, batch);
      }
    } catch {
      this.queue = [];
    } finally {
      this.busy = false;
      if (this.queue.length > 0) {
        setTimeout(() => void this.processQueue(), 0);
      } else {
        for (const resolve of this.idleWaiters.splice(0)) resolve();
      }
    }
  }

  async rotateLog(logPath: string): Promise<void> {
    const backup = `${logPath.slice(0, logPath.length - LOG_FILE_NAME.length)}${LOG_BACKUP_FILE_NAME}`;
    if (await fs.exists(backup)) await fs.remove(backup);
    await fs.rename(logPath, backup);
  }

  /** Resolves once every queued line has been written or dropped (for tests and shutdown). */
  flush(): Promise<void> {
    if (!this.busy && this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async rotateIfNeeded(logPath: string): Promise<void> {
    try {
      if (!(await fs.exists(logPath))) return;
      const info = await fs.stat(logPath);
      if (info.size > LOG_ROTATION_THRESHOLD) await this.rotateLog(logPath);
    } catch {
      // A refused rotation: the batch still goes to the large file.
    }
  }

  private appendBatch(logPath: string, batch: string): Promise<void> {
    return appendToLogFile(logPath, batch);
  }
}

/**
 * Adds text at the end of a log file, creating it when missing. The host appends in one
 * write, so the old log is never read back nor rewritten: a log that cannot be read is not
 * lost, and the start-up failure report cannot overwrite a batch written at the same moment.
 */
export function appendToLogFile(logPath: string, text: string): Promise<void> {
  return fs.writeTextFile(logPath, text, { append: true }).then(() => undefined);
}

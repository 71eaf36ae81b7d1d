import { Injectable, inject, signal } from '@angular/core';

import { SqlExecuteResult, sql } from '../foundation/host';
import { LoggerService } from '../foundation/logger.service';
import { PlatformService } from '../foundation/platform.service';

export const DATABASE_URL = 'sqlite:varnu.db';
export const NOT_INITIALIZED_MESSAGE = 'Database not initialized. Call initialize() first.';

/** Text, numbers and null; the host binds anything else as its JSON text. */
export type SqlValue = unknown;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** What a transaction's function uses to send its statements. */
export interface SqlExecutor {
  select<T = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<T[]>;
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
}

/**
 * The one door to the local SQLite database.
 *
 * Transactions: the host answers one database's calls in order on one connection, so a
 * statement sent while a transaction is open would land inside it and vanish on ROLLBACK.
 * The page has no async context to tell the transaction's own statements from others', so
 * the function receives a transaction-scoped executor:
 *
 *   await db.executeInTransaction(async (tx) => {
 *     await tx.execute('DELETE FROM tickets WHERE id = ?', [id]);
 *   });
 *
 * While a transaction is open, every other select/execute/executeInTransaction waits in
 * arrival order until it has committed or rolled back. Calling `db.execute` (instead of
 * `tx.execute`) inside the function would therefore wait for the function itself: don't.
 */
@Injectable({ providedIn: 'root' })
export class DatabaseService implements SqlExecutor {
  private readonly platform = inject(PlatformService);
  private readonly logger = inject(LoggerService).withContext('Database');

  private handle: string | null = null;
  private pendingOpening: Promise<void> | null = null;
  private readonly initialized = signal(false);
  readonly isInitialized = this.initialized.asReadonly();

  /** Callers that arrived while a transaction was open or others were already waiting. */
  private readonly waiting: (() => void)[] = [];
  private transactionOpen = false;

  initialize(): Promise<void> {
    if (this.initialized() || !this.platform.isInDesktopHost()) return Promise.resolve();
    if (this.pendingOpening) return this.pendingOpening;
    const opening = (async () => {
      try {
        this.handle = await sql.load(DATABASE_URL);
        this.initialized.set(true);
      } catch (error) {
        this.pendingOpening = null;
        this.logger.error('Failed to initialize database', error);
        throw error;
      }
    })();
    this.pendingOpening = opening;
    return opening;
  }

  async select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    this.ensureInitialized();
    await this.turn();
    return this.sendSelect<T>(query, values);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    this.ensureInitialized();
    await this.turn();
    return this.sendExecute(query, values);
  }

  async executeInTransaction<T>(fn: (tx: SqlExecutor) => Promise<T>): Promise<T> {
    this.ensureInitialized();
    await this.turn(true);
    let finished = false;
    const tx: SqlExecutor = {
      select: <R>(query: string, values: SqlValue[] = []) =>
        finished ? Promise.reject(new Error('Transaction already finished')) : this.sendSelect<R>(query, values),
      execute: (query: string, values: SqlValue[] = []) =>
        finished ? Promise.reject(new Error('Transaction already finished')) : this.sendExecute(query, values),
    };
    try {
      await this.sendExecute('BEGIN TRANSACTION', []);
      let result: T;
      try {
        result = await fn(tx);
        await this.sendExecute('COMMIT', []);
      } catch (error) {
        try {
          await this.sendExecute('ROLLBACK', []);
        } catch (rollbackError) {
          this.logger.error('Rollback failed', rollbackError);
        }
        throw error;
      }
      return result;
    } finally {
      finished = true;
      this.transactionOpen = false;
      this.release();
    }
  }

  async close(): Promise<void> {
    if (this.handle === null) return;
    await sql.close();
    this.handle = null;
    this.pendingOpening = null;
    this.initialized.set(false);
  }

  private ensureInitialized(): void {
    if (!this.initialized()) throw new Error(NOT_INITIALIZED_MESSAGE);
  }

  /**
   * Resolves when the caller may send. A transaction takes the connection for itself from
   * that moment; statements already sent are answered before its BEGIN by the host's order.
   */
  private turn(exclusive = false): Promise<void> {
    if (!this.transactionOpen && this.waiting.length === 0) {
      if (exclusive) this.transactionOpen = true;
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      this.waiting.push(() => {
        if (exclusive) this.transactionOpen = true;
        resolve();
      });
    });
  }

  /** Lets waiting callers go in arrival order, up to the next transaction. */
  private release(): void {
    while (!this.transactionOpen && this.waiting.length > 0) {
      this.waiting.shift()!();
    }
  }

  private async sendSelect<T>(query: string, values: SqlValue[]): Promise<T[]> {
    return sql.select<T>(this.requireHandle(), query, values);
  }

  private async sendExecute(query: string, values: SqlValue[]): Promise<ExecuteResult> {
    const result: SqlExecuteResult = await sql.execute(this.requireHandle(), query, values);
    return { rowsAffected: result.rowsAffected, lastInsertId: result.lastInsertId };
  }

  private requireHandle(): string {
    if (this.handle === null) throw new Error(NOT_INITIALIZED_MESSAGE);
    return this.handle;
  }
}

import { Injectable, inject } from '@angular/core';

import { LoggerService } from '../foundation/logger.service';
import { DatabaseService, SqlExecutor } from './database.service';
import {
  CreateTicketInput,
  ProcessingState,
  TASK_STATUSES,
  TaskStatus,
  Ticket,
  TicketDependencyInput,
  TicketDependencyRow,
  TicketOrigin,
  TicketRow,
  UpdateTicketInput,
} from './ticket.model';

export const TICKET_ERRORS = {
  projectIdRequired: 'Project ID is required',
  titleRequired: 'Ticket title is required',
  featureIdRequired: 'Feature ID is required for feature-origin tickets',
  selfDependency: 'A ticket cannot depend on itself',
} as const;

/** Patch fields and their columns, in the order in which an update writes them. */
const UPDATE_COLUMNS: readonly [keyof UpdateTicketInput, string][] = [
  ['title', 'title'],
  ['description', 'description'],
  ['status', 'status'],
  ['processingState', 'processing_state'],
  ['workingDir', 'working_dir'],
  ['executionStartedAt', 'execution_started_at'],
  ['executionEndedAt', 'execution_ended_at'],
  ['executionExitCode', 'execution_exit_code'],
  ['executionPid', 'execution_pid'],
  ['queuedAt', 'queued_at'],
  ['attemptCount', 'attempt_count'],
  ['errorHistory', 'error_history'],
  ['errorMessage', 'error_message'],
  ['order', 'order_index'],
];

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

@Injectable({ providedIn: 'root' })
export class TicketRepository {
  private readonly db = inject(DatabaseService);
  private readonly logger = inject(LoggerService).withContext('TicketRepo');

  async findById(id: string): Promise<Ticket | null> {
    const rows = await this.db.select<TicketRow>('SELECT * FROM tickets WHERE id = ?', [id]);
    return rows.length > 0 ? this.rowToTicket(rows[0]) : null;
  }

  async findByProjectId(projectId: string): Promise<Ticket[]> {
    const rows = await this.db.select<TicketRow>(
      'SELECT * FROM tickets WHERE project_id = ? ORDER BY status, order_index ASC',
      [projectId],
    );
    return rows.map((row) => this.rowToTicket(row));
  }

  async findByFeatureId(featureId: string): Promise<Ticket[]> {
    const rows = await this.db.select<TicketRow>(
      'SELECT * FROM tickets WHERE feature_id = ? ORDER BY order_index ASC',
      [featureId],
    );
    return rows.map((row) => this.rowToTicket(row));
  }

  async findByStatus(status: TaskStatus): Promise<Ticket[]> {
    const rows = await this.db.select<TicketRow>(
      'SELECT * FROM tickets WHERE status = ? ORDER BY order_index ASC',
      [status],
    );
    return rows.map((row) => this.rowToTicket(row));
  }

  async findAll(): Promise<Ticket[]> {
    const rows = await this.db.select<TicketRow>('SELECT * FROM tickets ORDER BY order_index ASC');
    return rows.map((row) => this.rowToTicket(row));
  }

  /** `executor`: a transaction's own executor when called inside `executeInTransaction`. */
  async create(input: CreateTicketInput, executor: SqlExecutor = this.db): Promise<Ticket> {
    if (!input || isBlank(input.projectId)) throw new Error(TICKET_ERRORS.projectIdRequired);
    if (isBlank(input.title)) throw new Error(TICKET_ERRORS.titleRequired);
    if (input.origin === 'feature' && isBlank(input.featureId)) throw new Error(TICKET_ERRORS.featureIdRequired);

    const id = crypto.randomUUID();
    const now = new Date().toISOString();
    const ticket: Ticket = {
      id,
      projectId: input.projectId,
      featureId: input.featureId ?? null,
      title: input.title,
      description: input.description ?? '',
      status: input.status ?? 'ideas',
      origin: input.origin ?? 'manual',
      processingState: null,
      workingDir: null,
      executionStartedAt: null,
      executionEndedAt: null,
      executionExitCode: null,
      executionPid: null,
      queuedAt: null,
      attemptCount: 0,
      errorHistory: null,
      errorMessage: null,
      order: input.order ?? 0,
      createdAt: now,
      updatedAt: now,
    };
    await executor.execute(
      'INSERT INTO tickets (id, project_id, feature_id, title, description, status, origin, order_index, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      [
        ticket.id,
        ticket.projectId,
        ticket.featureId,
        ticket.title,
        ticket.description,
        ticket.status,
        ticket.origin,
        ticket.order,
        now,
        now,
      ],
    );
    return ticket;
  }

  /** One after another; tickets created before a refusal stay stored. */
  async createMany(inputs: CreateTicketInput[], executor: SqlExecutor = this.db): Promise<Ticket[]> {
    const created: Ticket[] = [];
    for (const input of inputs) created.push(await this.create(input, executor));
    return created;
  }

  async update(id: string, patch: UpdateTicketInput): Promise<Ticket | null> {
    const existing = await this.findById(id);
    if (!existing) return null;

    const parts: string[] = [];
    const values: unknown[] = [];
    for (const [field, column] of UPDATE_COLUMNS) {
      if (patch[field] === undefined) continue;
      parts.push(`${column} = ?`);
      values.push(patch[field]);
    }
    if (parts.length === 0) return existing;

    parts.push('updated_at = ?');
    values.push(new Date().toISOString(), id);
    await this.db.execute(`UPDATE tickets SET ${parts.join(', ')} WHERE id = ?`, values);
    return this.findById(id);
  }

  /** The ticket and every dependency row naming it, on either side, go together or not at all. */
  async delete(id: string): Promise<boolean> {
    return this.db.executeInTransaction(async (tx) => {
      await tx.execute('DELETE FROM ticket_dependencies WHERE ticket_id = ? OR depends_on_ticket_id = ?', [id, id]);
      const result = await tx.execute('DELETE FROM tickets WHERE id = ?', [id]);
      return result.rowsAffected > 0;
    });
  }

  async deleteByFeatureId(featureId: string): Promise<number> {
    return this.db.executeInTransaction(async (tx) => {
      const rows = await tx.select<{ id: string }>('SELECT id FROM tickets WHERE feature_id = ?', [featureId]);
      if (rows.length === 0) return 0;
      const ids = rows.map((row) => row.id);
      const marks = ids.map(() => '?').join(', ');
      await tx.execute(
        `DELETE FROM ticket_dependencies WHERE ticket_id IN (${marks}) OR depends_on_ticket_id IN (${marks})`,
        [...ids, ...ids],
      );
      const result = await tx.execute('DELETE FROM tickets WHERE feature_id = ?', [featureId]);
      return result.rowsAffected;
    });
  }

  async addDependency(ticketId: string, dependsOnTicketId: string, executor: SqlExecutor = this.db): Promise<void> {
    if (ticketId === dependsOnTicketId) throw new Error(TICKET_ERRORS.selfDependency);
    await executor.execute('INSERT OR IGNORE INTO ticket_dependencies (ticket_id, depends_on_ticket_id) VALUES (?, ?)', [
      ticketId,
      dependsOnTicketId,
    ]);
  }

  /** Every pair is checked before the first one is written; opens no transaction of its own. */
  async addDependencies(dependencies: TicketDependencyInput[], executor: SqlExecutor = this.db): Promise<void> {
    const selfPair = dependencies.find((d) => d.ticketId === d.dependsOnTicketId);
    if (selfPair) throw new Error(`Ticket ${selfPair.ticketId} cannot depend on itself`);
    for (const dep of dependencies) {
      await executor.execute(
        'INSERT OR IGNORE INTO ticket_dependencies (ticket_id, depends_on_ticket_id) VALUES (?, ?)',
        [dep.ticketId, dep.dependsOnTicketId],
      );
    }
  }

  /** The ids this ticket waits for, in ascending id order. */
  async getDependencies(ticketId: string): Promise<string[]> {
    const rows = await this.db.select<TicketDependencyRow>(
      'SELECT * FROM ticket_dependencies WHERE ticket_id = ? ORDER BY depends_on_ticket_id ASC',
      [ticketId],
    );
    return rows.map((row) => row.depends_on_ticket_id);
  }

  /** The ids of the tickets that wait for this one, in ascending id order. */
  async getDependents(ticketId: string): Promise<string[]> {
    const rows = await this.db.select<TicketDependencyRow>(
      'SELECT * FROM ticket_dependencies WHERE depends_on_ticket_id = ? ORDER BY ticket_id ASC',
      [ticketId],
    );
    return rows.map((row) => row.ticket_id);
  }

  async removeDependency(ticketId: string, dependsOnTicketId: string): Promise<boolean> {
    const result = await this.db.execute(
      'DELETE FROM ticket_dependencies WHERE ticket_id = ? AND depends_on_ticket_id = ?',
      [ticketId, dependsOnTicketId],
    );
    return result.rowsAffected > 0;
  }

  async clearDependencies(ticketId: string): Promise<number> {
    const result = await this.db.execute('DELETE FROM ticket_dependencies WHERE ticket_id = ?', [ticketId]);
    return result.rowsAffected;
  }

  isValidStatus(status: unknown): status is TaskStatus {
    return typeof status === 'string' && (TASK_STATUSES as readonly string[]).includes(status);
  }

  rowToTicket(row: TicketRow): Ticket {
    let status: TaskStatus;
    if (this.isValidStatus(row.status)) {
      status = row.status;
    } else {
      this.logger.warn(`Invalid ticket status "${row.status}" found, defaulting to "ideas"`);
      status = 'ideas';
    }
    return {
      id: row.id,
      projectId: row.project_id ?? null,
      featureId: row.feature_id ?? null,
      title: row.title,
      description: row.description,
      status,
      origin: (row.origin ?? 'manual') as TicketOrigin,
      processingState: (row.processing_state ?? null) as ProcessingState | null,
      workingDir: row.working_dir ?? null,
      executionStartedAt: row.execution_started_at ?? null,
      executionEndedAt: row.execution_ended_at ?? null,
      executionExitCode: row.execution_exit_code ?? null,
      executionPid: row.execution_pid ?? null,
      queuedAt: row.queued_at ?? null,
      attemptCount: row.attempt_count ?? 0,
      errorHistory: row.error_history ?? null,
      errorMessage: row.error_message ?? null,
      order: row.order_index,
      createdAt: row.created_at,
      updatedAt: row.updated_at,
    };
  }
}

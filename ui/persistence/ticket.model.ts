/** Stored status of a ticket, in their order; the board shows the last five as columns. */
export const TASK_STATUSES = ['pending', 'ideas', 'ready', 'coding', 'review', 'done'] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

/** What the system does with a ticket; these values are written to `processing_state`. */
export const STORED_PROCESSING_STATES = ['processing', 'queued', 'running', 'completed', 'error', 'conflict'] as const;
export type StoredProcessingState = (typeof STORED_PROCESSING_STATES)[number];

/** Integration stages: held in the board's memory only, never written. */
export const INTEGRATION_STAGES = ['syncing', 'resolving', 'verifying', 'integrating', 'cleaning'] as const;
export type IntegrationStage = (typeof INTEGRATION_STAGES)[number];

export type ProcessingState = StoredProcessingState | IntegrationStage;

export const TICKET_ORIGINS = ['manual', 'feature'] as const;
export type TicketOrigin = (typeof TICKET_ORIGINS)[number];

export interface Ticket {
  id: string;
  projectId: string | null;
  featureId: string | null;
  title: string;
  description: string;
  status: TaskStatus;
  origin: TicketOrigin;
  processingState: ProcessingState | null;
  workingDir: string | null;
  executionStartedAt: string | null;
  executionEndedAt: string | null;
  executionExitCode: number | null;
  executionPid: number | null;
  queuedAt: string | null;
  attemptCount: number;
  /** JSON text of the error history. */
  errorHistory: string | null;
  errorMessage: string | null;
  order: number;
  createdAt: string;
  updatedAt: string;
}

export interface CreateTicketInput {
  projectId: string;
  featureId?: string | null;
  title: string;
  description?: string;
  status?: TaskStatus;
  origin?: TicketOrigin;
  order?: number;
}

/** A patch: a field left out stays, a field given as null is written as NULL. */
export interface UpdateTicketInput {
  title?: string;
  description?: string;
  status?: TaskStatus;
  processingState?: ProcessingState | null;
  workingDir?: string | null;
  executionStartedAt?: string | null;
  executionEndedAt?: string | null;
  executionExitCode?: number | null;
  executionPid?: number | null;
  queuedAt?: string | null;
  attemptCount?: number;
  errorHistory?: string | null;
  errorMessage?: string | null;
  order?: number;
}

export interface TicketDependencyInput {
  /** The ticket that waits. */
  ticketId: string;
  /** The ticket it waits for. */
  dependsOnTicketId: string;
}

/** One row of `tickets` as the database answers it. */
export interface TicketRow {
  id: string;
  project_id: string | null;
  feature_id: string | null;
  title: string;
  description: string;
  status: string;
  order_index: number;
  created_at: string;
  updated_at: string;
  processing_state: string | null;
  origin: string | null;
  working_dir: string | null;
  execution_started_at: string | null;
  execution_ended_at: string | null;
  execution_exit_code: number | null;
  execution_pid: number | null;
  attempt_count: number | null;
  error_history: string | null;
  error_message: string | null;
  queued_at: string | null;
}

export interface TicketDependencyRow {
  ticket_id: string;
  depends_on_ticket_id: string;
}

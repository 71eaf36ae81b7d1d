import { TestBed } from '@angular/core/testing';
import type { MockInstance } from 'vitest';

import { LOG_DEV_BUILD } from '../foundation/logger.service';
import { TestDatabaseHost, createTestDatabaseHost } from '../testing/sql-fake-host';
import { DatabaseService } from './database.service';
import { MigrationService } from './migration.service';
import { CreateTicketInput, TaskStatus } from './ticket.model';
import { TicketRepository } from './ticket.repository';

describe('TicketRepository', () => {
  let t: TestDatabaseHost;
  let repo: TicketRepository;
  let warn: MockInstance<typeof console.warn>;

  const countRows = (table: string) =>
    (t.sqlite.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;
  const depRows = () =>
    t.sqlite.prepare('SELECT ticket_id, depends_on_ticket_id FROM ticket_dependencies ORDER BY 1, 2').all();

  beforeEach(async () => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    t = createTestDatabaseHost();
    TestBed.configureTestingModule({ providers: [{ provide: LOG_DEV_BUILD, useValue: true }] });
    const db = TestBed.inject(DatabaseService);
    await db.initialize();
    await TestBed.inject(MigrationService).runMigrations();
    repo = TestBed.inject(TicketRepository);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    TestBed.resetTestingModule();
    t.dispose();
  });

  describe('create', () => {
    it.each<[string, Partial<CreateTicketInput>, string]>([
      ['no project id', { title: 'T' }, 'Project ID is required'],
      ['a blank project id, checked before the title', { projectId: '   ', title: '' }, 'Project ID is required'],
      ['a title of three blanks', { projectId: 'p', title: '   ' }, 'Ticket title is required'],
      ['a blank title, checked before the feature', { projectId: 'p', title: ' ', origin: 'feature' }, 'Ticket title is required'],
      ['origin feature without a feature id', { projectId: 'p', title: 'T', origin: 'feature' }, 'Feature ID is required for feature-origin tickets'],
    ])('refuses %s and writes nothing', async (_case, input, message) => {
      await expect(repo.create(input as CreateTicketInput)).rejects.toThrow(new Error(message));
      expect(countRows('tickets')).toBe(0);
    });

    it('stores the defaults and the title unchanged, and answers what it stored', async () => {
      const ticket = await repo.create({ projectId: 'p1', title: '  Spaced title  ' });
      const row = t.sqlite.prepare('SELECT * FROM tickets WHERE id = ?').get(ticket.id) as Record<string, unknown>;
      expect(row).toMatchObject({
        project_id: 'p1',
        feature_id: null,
        title: '  Spaced title  ',
        description: '',
        status: 'ideas',
        origin: 'manual',
        order_index: 0,
        attempt_count: 0,
        processing_state: null,
      });
      expect(row['created_at']).toBe(ticket.createdAt);
      expect(row['updated_at']).toBe(ticket.createdAt);
      expect(await repo.findById(ticket.id)).toEqual(ticket);
    });

    it('createMany keeps the tickets made before a refusal', async () => {
      await expect(
        repo.createMany([
          { projectId: 'p', title: 'one' },
          { projectId: 'p', title: '' },
          { projectId: 'p', title: 'three' },
        ]),
      ).rejects.toThrow('Ticket title is required');
      expect(countRows('tickets')).toBe(1);
      expect(await repo.createMany([])).toEqual([]);
    });
  });

  describe('update', () => {
    it('writes a null as NULL with a new updated_at and answers the row read back', async () => {
      const ticket = await repo.create({ projectId: 'p', title: 'T' });
      t.sqlite.prepare("UPDATE tickets SET queued_at = '2020-01-01T00:00:00.000Z', updated_at = 'old' WHERE id = ?").run(ticket.id);

      const updated = await repo.update(ticket.id, { queuedAt: null, executionPid: 42 });
      const row = t.sqlite.prepare('SELECT queued_at, execution_pid, updated_at, title FROM tickets WHERE id = ?').get(ticket.id);
      expect(row).toEqual({ queued_at: null, execution_pid: 42, updated_at: updated!.updatedAt, title: 'T' });
      expect(updated!.updatedAt).not.toBe('old');
      expect(updated).toMatchObject({ queuedAt: null, executionPid: 42, title: 'T' });
    });

    it('an empty patch writes nothing and keeps updatedAt; an unknown id gives null', async () => {
      const ticket = await repo.create({ projectId: 'p', title: 'T' });
      const before = t.statements.length;
      expect(await repo.update(ticket.id, {})).toEqual(ticket);
      expect(t.statements.slice(before).some((s) => s.startsWith('UPDATE'))).toBe(false);
      expect(await repo.update('nope', { title: 'x' })).toBeNull();
      expect(await repo.findById('nope')).toBeNull();
    });

    it('writes the columns in their fixed order with the id last', async () => {
      const ticket = await repo.create({ projectId: 'p', title: 'T' });
      await repo.update(ticket.id, { order: 3, title: 'New', status: 'ready', errorMessage: null });
      const sql = t.statements.find((s) => s.startsWith('UPDATE tickets SET title'));
      expect(sql).toBe('UPDATE tickets SET title = ?, status = ?, error_message = ?, order_index = ?, updated_at = ? WHERE id = ?');
    });
  });

  describe('dependencies', () => {
    let a: string, b: string, c: string;
    beforeEach(async () => {
      [a, b, c] = (await repo.createMany(['A', 'B', 'C'].map((title) => ({ projectId: 'p', title })))).map((x) => x.id);
    });

    it('refuses the whole list when one pair is a self-dependency', async () => {
      await expect(
        repo.addDependencies([
          { ticketId: a, dependsOnTicketId: b },
          { ticketId: c, dependsOnTicketId: c },
        ]),
      ).rejects.toThrow(new Error(`Ticket ${c} cannot depend on itself`));
      expect(depRows()).toEqual([]);
      await expect(repo.addDependency(a, a)).rejects.toThrow('A ticket cannot depend on itself');
    });

    it('stores a pair once and answers the prerequisites in ascending id order', async () => {
      const ids = [b, c].sort();
      await repo.addDependencies([
        { ticketId: a, dependsOnTicketId: ids[1] },
        { ticketId: a, dependsOnTicketId: ids[0] },
        { ticketId: a, dependsOnTicketId: ids[1] },
      ]);
      expect(countRows('ticket_dependencies')).toBe(2);
      expect(await repo.getDependencies(a)).toEqual(ids);
      expect(await repo.getDependents(b)).toEqual([a]);
    });

    it('refuses a pair naming a ticket that does not exist with the database error', async () => {
      await expect(repo.addDependencies([{ ticketId: a, dependsOnTicketId: 'ghost' }])).rejects.toThrow(/FOREIGN KEY/);
    });

    it('deleting a ticket removes the pairs on both sides in one transaction', async () => {
      await repo.addDependencies([
        { ticketId: a, dependsOnTicketId: b },
        { ticketId: b, dependsOnTicketId: c },
        { ticketId: a, dependsOnTicketId: c },
      ]);
      expect(await repo.delete(b)).toBe(true);
      expect(depRows()).toEqual([{ ticket_id: a, depends_on_ticket_id: c }]);
      expect(await repo.getDependencies(a)).toEqual([c]);
      const begin = t.statements.lastIndexOf('BEGIN TRANSACTION');
      expect(t.statements.slice(begin)).toEqual([
        'BEGIN TRANSACTION',
        'DELETE FROM ticket_dependencies WHERE ticket_id = ? OR depends_on_ticket_id = ?',
        'DELETE FROM tickets WHERE id = ?',
        'COMMIT',
        'SELECT * FROM ticket_dependencies WHERE ticket_id = ? ORDER BY depends_on_ticket_id ASC',
      ]);
      expect(await repo.delete(b)).toBe(false);
    });

    it('a failing ticket deletion rolls back the dependency rows too', async () => {
      await repo.addDependencies([{ ticketId: a, dependsOnTicketId: b }]);
      t.sqlite.exec(
        "CREATE TRIGGER no_delete BEFORE DELETE ON tickets BEGIN SELECT RAISE(ABORT, 'refused'); END",
      );
      await expect(repo.delete(b)).rejects.toThrow(/refused/);
      expect(depRows()).toEqual([{ ticket_id: a, depends_on_ticket_id: b }]);
    });

    it('removeDependency and clearDependencies report what they removed', async () => {
      await repo.addDependencies([
        { ticketId: a, dependsOnTicketId: b },
        { ticketId: a, dependsOnTicketId: c },
      ]);
      expect(await repo.removeDependency(a, b)).toBe(true);
      expect(await repo.removeDependency(a, b)).toBe(false);
      expect(await repo.clearDependencies(a)).toBe(1);
    });
  });

  it('deleteByFeatureId removes the feature tickets and their pairs', async () => {
    t.sqlite.prepare("INSERT INTO features (id, project_id, title) VALUES ('f1', 'p', 'F')").run();
    const [x, y] = await repo.createMany([
      { projectId: 'p', title: 'X', featureId: 'f1', origin: 'feature' },
      { projectId: 'p', title: 'Y', featureId: 'f1', origin: 'feature' },
    ]);
    const z = await repo.create({ projectId: 'p', title: 'Z' });
    await repo.addDependencies([
      { ticketId: y.id, dependsOnTicketId: x.id },
      { ticketId: z.id, dependsOnTicketId: y.id },
    ]);
    expect(await repo.deleteByFeatureId('f1')).toBe(2);
    expect(countRows('ticket_dependencies')).toBe(0);
    expect((await repo.findAll()).map((tk) => tk.id)).toEqual([z.id]);
    expect(await repo.deleteByFeatureId('f1')).toBe(0);
  });

  it('findByProjectId groups by status text, each group by position', async () => {
    const plan: [TaskStatus, number][] = [
      ['review', 0], ['ideas', 1], ['coding', 1], ['done', 0], ['ideas', 0], ['pending', 0], ['ready', 0], ['coding', 0],
    ];
    for (const [status, order] of plan) await repo.create({ projectId: 'p', title: `${status}${order}`, status, order });
    await repo.create({ projectId: 'other', title: 'elsewhere' });
    const titles = (await repo.findByProjectId('p')).map((tk) => tk.title);
    expect(titles).toEqual(['coding0', 'coding1', 'done0', 'ideas0', 'ideas1', 'pending0', 'ready0', 'review0']);
  });

  it('reads an unknown stored status as ideas with one warning per read', async () => {
    t.sqlite.prepare("INSERT INTO tickets (id, project_id, title) VALUES ('old', 'p', 'Old')").run();
    for (let i = 0; i < 2; i++) expect((await repo.findById('old'))!.status).toBe('ideas');
    const lines = warn.mock.calls.map((call: unknown[]) => call.join(' '));
    expect(lines.filter((l: string) => l.includes('[TicketRepo] Invalid ticket status "backlog" found, defaulting to "ideas"'))).toHaveLength(2);
    expect(repo.isValidStatus('backlog')).toBe(false);
    expect(repo.isValidStatus('pending')).toBe(true);
  });
});

import { Injectable, inject } from '@angular/core';

import { DatabaseService } from './database.service';
import { Project, ProjectRow } from './project.model';

/** The SQL of the `projects` table. Failures pass through unchanged. */
@Injectable({ providedIn: 'root' })
export class ProjectRepository {
  private readonly db = inject(DatabaseService);

  /** Most recently opened first; never-opened ones after them, most recently registered first. */
  async findAll(): Promise<Project[]> {
    const rows = await this.db.select<ProjectRow>(
      'SELECT * FROM projects ORDER BY last_opened_at DESC NULLS LAST, created_at DESC',
    );
    return rows.map((row) => this.rowToProject(row));
  }

  async findById(id: string): Promise<Project | null> {
    const rows = await this.db.select<ProjectRow>('SELECT * FROM projects WHERE id = ?', [id]);
    return rows.length > 0 ? this.rowToProject(rows[0]) : null;
  }

  async findByPath(path: string): Promise<Project | null> {
    const rows = await this.db.select<ProjectRow>('SELECT * FROM projects WHERE path = ?', [path]);
    return rows.length > 0 ? this.rowToProject(rows[0]) : null;
  }

  /** Rejects with the database's UNIQUE error when the path is already stored. */
  async create(project: Project): Promise<void> {
    await this.db.execute(
      'INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (?, ?, ?, ?, ?)',
      [project.id, project.name, project.path, project.createdAt, project.lastOpenedAt ?? null],
    );
  }

  async updateLastOpenedAt(id: string, lastOpenedAt: string): Promise<void> {
    await this.db.execute('UPDATE projects SET last_opened_at = ? WHERE id = ?', [lastOpenedAt, id]);
  }

  async updateName(id: string, name: string): Promise<void> {
    await this.db.execute('UPDATE projects SET name = ? WHERE id = ?', [name, id]);
  }

  async delete(id: string): Promise<boolean> {
    const result = await this.db.execute('DELETE FROM projects WHERE id = ?', [id]);
    return result.rowsAffected > 0;
  }

  rowToProject(row: ProjectRow): Project {
    const project: Project = { id: row.id, name: row.name, path: row.path, createdAt: row.created_at };
    if (row.last_opened_at !== null && row.last_opened_at !== undefined) project.lastOpenedAt = row.last_opened_at;
    return project;
  }
}

import { Injectable, inject } from '@angular/core';

import { LoggerService } from '../foundation/logger.service';
import { PlatformService } from '../foundation/platform.service';
import { Project, ProjectsState, defaultProjectsState } from './project.model';
import { ProjectRepository } from './project.repository';

export const PROJECTS_STORAGE_KEY = 'projects';

/**
 * The project list's storage: the database inside the desktop host,
 * browser local storage (the whole list as JSON) outside it.
 */
@Injectable({ providedIn: 'root' })
export class ProjectStorage {
  private readonly platform = inject(PlatformService);
  private readonly repository = inject(ProjectRepository);
  private readonly logger = inject(LoggerService).withContext('ProjectStorage');

  private get inHost(): boolean {
    return this.platform.isInDesktopHost();
  }

  /** Never rejects: any failure gives an empty list. */
  async load(): Promise<ProjectsState> {
    try {
      if (this.inHost) return { projects: await this.repository.findAll() };
      return this.loadFromLocalStorage();
    } catch (error) {
      this.logger.error('Failed to load projects', error);
      return defaultProjectsState();
    }
  }

  async save(state: ProjectsState): Promise<void> {
    if (!this.inHost) this.saveToLocalStorage(state);
  }

  async createProject(project: Project): Promise<void> {
    if (this.inHost) await this.repository.create(project);
  }

  async deleteProject(id: string): Promise<void> {
    if (this.inHost) await this.repository.delete(id);
  }

  async updateLastOpenedAt(id: string, lastOpenedAt: string): Promise<void> {
    if (this.inHost) await this.repository.updateLastOpenedAt(id, lastOpenedAt);
  }

  async updateProjectName(id: string, name: string): Promise<void> {
    if (this.inHost) await this.repository.updateName(id, name);
  }

  async hasProjectWithPath(path: string): Promise<boolean> {
    return (await this.findProjectByPath(path)) !== null;
  }

  /** The stored project of this folder, also one that the list of this run leaves out. */
  async findProjectByPath(path: string): Promise<Project | null> {
    if (this.inHost) return this.repository.findByPath(path);
    return this.loadFromLocalStorage().projects.find((p) => p.path === path) ?? null;
  }

  loadFromLocalStorage(): ProjectsState {
    try {
      const text = localStorage.getItem(PROJECTS_STORAGE_KEY);
      if (text === null) return defaultProjectsState();
      const parsed: unknown = JSON.parse(text);
      if (typeof parsed === 'object' && parsed !== null) {
        const state = { ...defaultProjectsState(), ...(parsed as Partial<ProjectsState>) };
        // A stored record whose list is not a list loads as an empty one.
        if (!Array.isArray(state.projects)) state.projects = [];
        return state;
      }
      return defaultProjectsState();
    } catch (error) {
      this.logger.warn(`Failed to load from localStorage (${PROJECTS_STORAGE_KEY})`, error);
      return defaultProjectsState();
    }
  }

  saveToLocalStorage(state: ProjectsState): void {
    try {
      localStorage.setItem(PROJECTS_STORAGE_KEY, JSON.stringify(state));
    } catch (error) {
      this.logger.error(`Failed to save to localStorage (${PROJECTS_STORAGE_KEY})`, error);
    }
  }
}

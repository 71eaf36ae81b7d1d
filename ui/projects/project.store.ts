import { computed, inject } from '@angular/core';
import { patchState, signalStore, withComputed, withMethods, withState } from '@ngrx/signals';

import { fs, hostAvailable } from '../foundation/host';
import { PlatformService } from '../foundation/platform.service';
import { Project } from '../persistence/project.model';
import { ProjectStorage } from '../persistence/project.storage';

export type ProjectErrorType = 'PATH_NOT_FOUND' | 'NO_WRITE_PERMISSION' | 'PROJECT_EXISTS';

export interface ProjectError {
  type: ProjectErrorType;
  /** Given with "PROJECT_EXISTS" only. */
  existingProject?: Project;
}

export type CreateProjectResult = { success: true; project: Project } | { success: false; error: ProjectError };

export interface PathValidationResult {
  valid: boolean;
  error?: ProjectError;
}

export const UNNAMED_PROJECT = 'Unnamed Project';
export const WRITE_PROBE_PREFIX = '.varnu-test-';

/** The last non-empty segment of a path cut at slashes and backslashes. */
export function nameFromPath(path: string): string {
  const segments = path.split(/[/\\]/).filter((s) => s.length > 0);
  return segments.length > 0 ? segments[segments.length - 1] : UNNAMED_PROJECT;
}

/** The write probe's path inside a folder; a trailing slash is not doubled. */
export function probePath(folder: string, millis: number): string {
  const sep = folder.endsWith('/') ? '' : '/';
  return `${folder}${sep}${WRITE_PROBE_PREFIX}${millis}`;
}

interface ProjectStoreState {
  projects: Project[];
  initialized: boolean;
}

export const ProjectStore = signalStore(
  { providedIn: 'root' },
  withState<ProjectStoreState>({ projects: [], initialized: false }),
  withComputed(({ projects }) => ({
    projectCount: computed(() => projects().length),
    isEmpty: computed(() => projects().length === 0),
  })),
  withMethods((store) => {
    const storage = inject(ProjectStorage);
    const platform = inject(PlatformService);
    let loading: Promise<void> | null = null;

    const setProjects = (projects: Project[]) => patchState(store, { projects });
    const saveList = () => storage.save({ projects: store.projects() });

    /** Hides, for this run only, projects whose folder is gone; the rows stay. */
    async function keepExistingProjects(projects: Project[]): Promise<Project[]> {
      if (!platform.isInDesktopHost() || !hostAvailable()) return projects;
      const kept: Project[] = [];
      for (const project of projects) {
        try {
          if (await fs.exists(project.path)) kept.push(project);
        } catch {
          // A failed check counts as a missing folder.
        }
      }
      return kept;
    }

    async function validatePath(path: string): Promise<PathValidationResult> {
      if (!platform.isInDesktopHost()) return { valid: true };
      const notFound: PathValidationResult = { valid: false, error: { type: 'PATH_NOT_FOUND' } };
      let exists: boolean;
      try {
        exists = await fs.exists(path);
      } catch {
        return notFound;
      }
      if (!exists) return notFound;
      const probe = probePath(path, Date.now());
      try {
        await fs.writeTextFile(probe, '');
        await fs.remove(probe);
        return { valid: true };
      } catch {
        return { valid: false, error: { type: 'NO_WRITE_PERMISSION' } };
      }
    }

    return {
      initialize(): Promise<void> {
        if (store.initialized()) return Promise.resolve();
        // A call made while the first load runs waits for that same load.
        loading ??= (async () => {
          try {
            const state = await storage.load();
            const kept = await keepExistingProjects(state.projects);
            patchState(store, { projects: kept, initialized: true });
          } finally {
            loading = null;
          }
        })();
        return loading;
      },

      async createProject(path: string, name?: string): Promise<CreateProjectResult> {
        const listed = store.projects().find((p) => p.path === path);
        if (listed) return { success: false, error: { type: 'PROJECT_EXISTS', existingProject: listed } };

        const validation = await validatePath(path);
        if (!validation.valid) return { success: false, error: validation.error! };

        const project: Project = {
          id: crypto.randomUUID(),
          name: name ?? nameFromPath(path),
          path,
          createdAt: new Date().toISOString(),
        };
        setProjects([...store.projects(), project]);
        try {
          await storage.createProject(project);
        } catch (error) {
          // The page must never show a project that is not stored.
          setProjects(store.projects().filter((p) => p.id !== project.id));
          // A stored row left out of this run's list (its folder was missing at start) owns the path.
          const stored = await storage.findProjectByPath(path).catch(() => null);
          if (!stored) throw error;
          if (!store.projects().some((p) => p.id === stored.id)) setProjects([...store.projects(), stored]);
          return { success: false, error: { type: 'PROJECT_EXISTS', existingProject: stored } };
        }
        await saveList();
        return { success: true, project };
      },

      async openProject(id: string): Promise<Project> {
        const project = store.projects().find((p) => p.id === id);
        if (!project) throw new Error(`Project not found: ${id}`);
        const lastOpenedAt = new Date().toISOString();
        const updated: Project = { ...project, lastOpenedAt };
        setProjects(store.projects().map((p) => (p.id === id ? updated : p)));
        await storage.updateLastOpenedAt(id, lastOpenedAt);
        await saveList();
        return updated;
      },

      async deleteProject(id: string): Promise<void> {
        const before = store.projects();
        const index = before.findIndex((p) => p.id === id);
        setProjects(before.filter((p) => p.id !== id));
        try {
          await storage.deleteProject(id);
        } catch (error) {
          // Put the card back where it stood: the row is still stored.
          if (index >= 0 && !store.projects().some((p) => p.id === id)) {
            const list = [...store.projects()];
            list.splice(Math.min(index, list.length), 0, before[index]);
            setProjects(list);
          }
          throw error;
        }
        await saveList();
      },

      async updateProjectName(id: string, name: string): Promise<void> {
        const project = store.projects().find((p) => p.id === id);
        if (!project || project.name === name) return;
        setProjects(store.projects().map((p) => (p.id === id ? { ...p, name } : p)));
        await storage.updateProjectName(id, name);
        await saveList();
      },

      getProjectById(id: string): Project | undefined {
        return store.projects().find((p) => p.id === id);
      },

      hasProjectWithPath(path: string): boolean {
        return store.projects().some((p) => p.path === path);
      },
    };
  }),
);

export type ProjectStore = InstanceType<typeof ProjectStore>;

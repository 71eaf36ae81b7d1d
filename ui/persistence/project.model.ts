/** A registered project folder. */
export interface Project {
  id: string;
  name: string;
  /** Absolute path, exactly as the folder picker gave it; unique among projects. */
  path: string;
  createdAt: string;
  /** Absent until the project is first opened. */
  lastOpenedAt?: string;
}

/** The stored form of the whole list. */
export interface ProjectsState {
  projects: Project[];
}

export function defaultProjectsState(): ProjectsState {
  return { projects: [] };
}

/** One row of `projects` as the database answers it. */
export interface ProjectRow {
  id: string;
  name: string;
  path: string;
  created_at: string;
  last_opened_at: string | null;
}

// The one door to the desktop host. Nothing else touches window.__VARNU_HOST__.

export interface HostBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __VARNU_HOST__?: HostBridge;
  }
}

/** Payload of "claude-stream-event". */
export interface ClaudeStreamPayload {
  session_id: string;
  event_type: 'stdout' | 'stderr' | 'error' | 'exit';
  data: string | null;
  exit_code: number | null;
}

export interface SpawnArgs {
  session_id: string;
  args: string[];
  cwd: string;
}

export interface ExecuteResult {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

export interface SqlExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  mtime: number | null;
}

export type UnlistenFn = () => void;

function bridge(): HostBridge {
  const host = typeof window !== 'undefined' ? window.__VARNU_HOST__ : undefined;
  if (!host) throw new Error('Not running inside the desktop host');
  return host;
}

/** Whether the global host object exists (the interface runs inside the desktop host). */
export function hostAvailable(): boolean {
  return typeof window !== 'undefined' && !!window.__VARNU_HOST__;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  try {
    return bridge().listen(event, handler as (payload: unknown) => void);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

// ---- host commands ----------------------------------------------------------

export const commands = {
  spawnClaudeCli: (payload: SpawnArgs) => invoke<null>('spawn_claude_cli', { payload }),
  killClaudeCli: (sessionId: string) => invoke<null>('kill_claude_cli', { sessionId }),
  grantFolderAccess: (path: string) => invoke<null>('grant_folder_access', { path }),
};

// ---- plugin operations ------------------------------------------------------

export const sql = {
  load: (db: string) => invoke<string>('plugin:sql|load', { db }),
  execute: (db: string, query: string, values: unknown[] = []) =>
    invoke<SqlExecuteResult>('plugin:sql|execute', { db, query, values }),
  select: <T = Record<string, unknown>>(db: string, query: string, values: unknown[] = []) =>
    invoke<T[]>('plugin:sql|select', { db, query, values }),
  close: (db?: string) => invoke<boolean>('plugin:sql|close', db === undefined ? {} : { db }),
};

export const fs = {
  exists: (path: string) => invoke<boolean>('plugin:fs|exists', { path }),
  readTextFile: (path: string) => invoke<string>('plugin:fs|read_text_file', { path }),
  readFile: (path: string) => invoke<number[]>('plugin:fs|read_file', { path }),
  writeTextFile: (path: string, data: string, options?: { append?: boolean }) =>
    invoke<null>('plugin:fs|write_text_file', { path, data, ...(options ? { options } : {}) }),
  writeFile: (path: string, data: number[] | Uint8Array, options?: { append?: boolean }) =>
    invoke<null>('plugin:fs|write_file', {
      path,
      data: Array.from(data),
      ...(options ? { options } : {}),
    }),
  mkdir: (path: string, options?: { recursive?: boolean }) =>
    invoke<null>('plugin:fs|mkdir', { path, ...(options ? { options } : {}) }),
  remove: (path: string, options?: { recursive?: boolean }) =>
    invoke<null>('plugin:fs|remove', { path, ...(options ? { options } : {}) }),
  rename: (oldPath: string, newPath: string) => invoke<null>('plugin:fs|rename', { oldPath, newPath }),
  stat: (path: string) => invoke<FileInfo>('plugin:fs|stat', { path }),
};

export const shell = {
  execute: (program: string, args: string[] = [], options?: { cwd?: string; env?: Record<string, string> }) =>
    invoke<ExecuteResult>('plugin:shell|execute', { program, args, ...(options ? { options } : {}) }),
};

export const dialog = {
  open: (options: { directory?: boolean; multiple?: boolean; title?: string }) =>
    invoke<string | string[] | null>('plugin:dialog|open', { options }),
  message: (message: string, options?: { title?: string }) =>
    invoke<null>('plugin:dialog|message', { message, ...(options ? { options } : {}) }),
  ask: (message: string, options?: { title?: string }) =>
    invoke<boolean>('plugin:dialog|ask', { message, ...(options ? { options } : {}) }),
  confirm: (message: string, options?: { title?: string }) =>
    invoke<boolean>('plugin:dialog|confirm', { message, ...(options ? { options } : {}) }),
};

export const path = {
  resolveDirectory: (directory: 'AppConfig' | 'AppLog') =>
    invoke<string>('plugin:path|resolve_directory', { directory }),
};

export const appWindow = {
  label: 'main',
  close: () => invoke<null>('plugin:window|close', { label: 'main' }),
  destroy: () => invoke<null>('plugin:window|destroy', { label: 'main' }),
  /** Listens to the window's close request; the handler decides whether to destroy. */
  onCloseRequested: (handler: (payload: { label: string }) => void) =>
    listen<{ label: string }>('window-close-requested', handler),
};

export const CLAUDE_STREAM_EVENT = 'claude-stream-event';

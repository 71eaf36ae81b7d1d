import { Injectable, signal } from '@angular/core';

import { commands, dialog, hostAvailable, shell } from './host';

/** Named programs of the permission set that may be git, tried in this order. */
export const GIT_PROBE_PROGRAMS = ['git', 'git-usr-bin', 'git-usr-local', 'git-homebrew'] as const;

export const SELECT_DIRECTORY_TITLE = 'Sélectionner un dossier projet';
export const DEV_DIRECTORY_PROMPT = 'Chemin du dossier (dev mode):';

/** Whether we run inside the desktop host, a folder picker, and a cached git probe. */
@Injectable({ providedIn: 'root' })
export class PlatformService {
  /** Fixed at creation: the host injects its global before the page's scripts run. */
  readonly isInDesktopHost = signal(hostAvailable()).asReadonly();

  private gitInstalled: boolean | null = null;

  /** The picked folder's path, or null when cancelled. A picker failure reaches the caller. */
  async selectDirectory(): Promise<string | null> {
    if (!this.isInDesktopHost()) {
      return window.prompt(DEV_DIRECTORY_PROMPT);
    }
    const picked = await dialog.open({ directory: true, multiple: false, title: SELECT_DIRECTORY_TITLE });
    const path = Array.isArray(picked) ? (picked[0] ?? null) : picked;
    if (!path) return null;
    try {
      await commands.grantFolderAccess(path);
    } catch {
      // File operations outside home are then refused by the host; the path is still the user's choice.
    }
    return path;
  }

  /** The answer holds for the whole run, a negative one too. */
  async checkGitInstalled(): Promise<boolean> {
    if (this.gitInstalled !== null) return this.gitInstalled;
    if (!this.isInDesktopHost()) {
      this.gitInstalled = false;
      return false;
    }
    for (const program of GIT_PROBE_PROGRAMS) {
      try {
        const result = await shell.execute(program, ['--version']);
        if (result.code === 0) {
          this.gitInstalled = true;
          return true;
        }
      } catch {
        // A missing program or a refused name: try the next one.
      }
    }
    this.gitInstalled = false;
    return false;
  }
}

import {
  ChangeDetectionStrategy,
  ChangeDetectorRef,
  Component,
  Injector,
  OnInit,
  afterNextRender,
  inject,
  signal,
} from '@angular/core';
import { Router } from '@angular/router';
import { TranslocoPipe, TranslocoService } from '@jsverse/transloco';

import { PlatformService } from '../foundation/platform.service';
import { AddCardComponent } from '../kit/add-card.component';
import { ButtonComponent } from '../kit/button.component';
import { ConfirmDialogStore } from '../kit/confirm-dialog.store';
import { IconComponent } from '../kit/icon.component';
import { ToastStore } from '../kit/toast.store';
import { Project } from '../persistence/project.model';
import { ProjectCardComponent } from './project-card.component';
import { ProjectError, ProjectStore } from './project.store';

/** Performance mark set once the loaded list has been drawn (read by the start-up benchmark). */
export const PROJECTS_SHOWN_MARK = 'varnu:projects-shown';

const ERROR_KEYS: Record<ProjectError['type'], string> = {
  PATH_NOT_FOUND: 'pages.projects.errors.pathNotFound',
  NO_WRITE_PERMISSION: 'pages.projects.errors.noWritePermission',
  PROJECT_EXISTS: 'pages.projects.errors.projectExists',
};

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** The first page: registered projects as cards, registration through the folder picker, deletion. */
@Component({
  selector: 'app-projects',
  imports: [AddCardComponent, ButtonComponent, IconComponent, ProjectCardComponent, TranslocoPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @if (isEmpty()) {
      <div class="projects-empty" data-testid="projects-empty">
        <lib-icon name="folder-open" [customSize]="64" class="projects-empty__icon" />
        <h2 class="projects-empty__title">{{ 'pages.projects.empty.title' | transloco }}</h2>
        <p class="projects-empty__description">{{ 'pages.projects.empty.description' | transloco }}</p>
        <lib-button variant="primary" size="lg" [loading]="isSelectingFolder()" (clicked)="onCreateProject()">
          {{ 'pages.projects.actions.create' | transloco }}
        </lib-button>
      </div>
    } @else {
      <h1 class="projects-title">{{ 'pages.projects.title' | transloco }}</h1>
      <div class="projects-grid" data-testid="projects-grid">
        @for (project of projects(); track project.id) {
          <app-project-card [project]="project" (open)="onOpenProject($event)" (delete)="onDeleteProject($event)" />
        }
        <lib-add-card
          [minHeight]="100"
          [loading]="isSelectingFolder()"
          [ariaLabel]="'pages.projects.actions.create' | transloco"
          (clicked)="onCreateProject()"
        >
          {{ 'pages.projects.actions.create' | transloco }}
        </lib-add-card>
      </div>
    }
  `,
  styles: `
    :host { display: block; box-sizing: border-box; height: 100%; padding: 32px; }
    .projects-empty {
      display: flex; flex-direction: column; align-items: center; justify-content: center;
      height: calc(100vh - 200px); text-align: center;
    }
    .projects-empty__icon { margin-bottom: 16px; color: var(--color-text-tertiary); }
    .projects-empty__title { margin: 0 0 8px; font-size: 1.25rem; line-height: 1.75rem; font-weight: 400; color: var(--color-text-secondary); }
    .projects-empty__description { margin: 0 0 24px; color: var(--color-text-tertiary); }
    .projects-title { margin: 0 0 24px; font-size: 1.5rem; line-height: 2rem; font-weight: 700; color: var(--color-text-primary); }
    .projects-grid { display: grid; gap: 16px; grid-template-columns: repeat(1, minmax(0, 1fr)); }
    @media (min-width: 768px) { .projects-grid { grid-template-columns: repeat(2, minmax(0, 1fr)); } }
    @media (min-width: 1024px) { .projects-grid { grid-template-columns: repeat(3, minmax(0, 1fr)); } }
    @media (min-width: 1280px) { .projects-grid { grid-template-columns: repeat(4, minmax(0, 1fr)); } }
  `,
})
export class ProjectsComponent implements OnInit {
  private readonly store = inject(ProjectStore);
  private readonly platform = inject(PlatformService);
  private readonly router = inject(Router);
  private readonly transloco = inject(TranslocoService);
  private readonly toasts = inject(ToastStore);
  private readonly confirmDialog = inject(ConfirmDialogStore);
  private readonly changeDetector = inject(ChangeDetectorRef);
  private readonly injector = inject(Injector);

  readonly projects = this.store.projects;
  readonly isEmpty = this.store.isEmpty;
  readonly isSelectingFolder = signal(false);

  ngOnInit(): void {
    void this.store.initialize().then(() =>
      afterNextRender(() => performance.mark?.(PROJECTS_SHOWN_MARK), { injector: this.injector }),
    );
  }

  async onCreateProject(): Promise<void> {
    if (this.isSelectingFolder()) return;
    this.isSelectingFolder.set(true);
    // Draw the loading state before the native picker takes the window.
    this.changeDetector.detectChanges();
    try {
      const path = await this.platform.selectDirectory();
      if (!path) return;
      const result = await this.store.createProject(path);
      if (result.success) {
        await this.router.navigate(['/projects', result.project.id, 'board']);
      } else {
        this.toasts.error(this.getErrorMessage(result.error));
      }
    } catch (error) {
      // The store has already put its list back; the user learns why nothing was added.
      this.toasts.error(failureText(error));
    } finally {
      this.isSelectingFolder.set(false);
    }
  }

  async onOpenProject(project: Project): Promise<void> {
    try {
      const opened = await this.store.openProject(project.id);
      await this.router.navigate(['/projects', opened.id, 'board']);
    } catch {
      // No navigation: the project could not be opened.
    }
  }

  async onDeleteProject(project: Project): Promise<void> {
    const confirmed = await this.confirmDialog.confirm({
      title: 'pages.projects.actions.delete',
      message: this.transloco.translate('pages.projects.confirmDelete', { name: project.name }),
    });
    if (!confirmed) return;
    try {
      await this.store.deleteProject(project.id);
    } catch (error) {
      // The store has put the card back; say why it is still there.
      this.toasts.error(failureText(error));
    }
  }

  getErrorMessage(error: ProjectError): string {
    return this.transloco.translate(ERROR_KEYS[error.type]);
  }
}

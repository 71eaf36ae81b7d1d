import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TranslocoPipe } from '@jsverse/transloco';

import { CardComponent } from '../kit/card.component';
import { IconComponent } from '../kit/icon.component';
import { Project } from '../persistence/project.model';

/** One registered project in the projects grid: opens on click or Enter, deletes from its button. */
@Component({
  selector: 'app-project-card',
  imports: [CardComponent, IconComponent, TranslocoPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <lib-card
      [minHeight]="100"
      [centered]="true"
      [deleteAriaLabel]="'pages.projects.actions.delete' | transloco"
      (clicked)="open.emit(project())"
      (deleted)="delete.emit(project())"
    >
      <div class="project-card">
        <lib-icon name="folder" size="xl" color="var(--color-primary)" />
        <div class="project-card__text">
          <span class="project-card__name">{{ project().name }}</span>
          <span class="project-card__path" [title]="project().path">{{ project().path }}</span>
        </div>
      </div>
    </lib-card>
  `,
  styles: `
    :host { display: block; }
    .project-card { display: flex; flex-direction: row; align-items: center; gap: 12px; }
    .project-card__text { display: flex; flex-direction: column; min-width: 0; flex: 1 1 auto; }
    .project-card__name, .project-card__path { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .project-card__name { font-weight: 600; color: var(--color-text-primary); }
    .project-card__path { font-size: 0.75rem; line-height: 1rem; color: var(--color-text-secondary); }
  `,
})
export class ProjectCardComponent {
  readonly project = input.required<Project>();
  readonly open = output<Project>();
  readonly delete = output<Project>();
}

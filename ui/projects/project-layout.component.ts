import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterOutlet } from '@angular/router';

import { Tab, TabsComponent } from '../kit/tabs.component';

/** Minimal project frame: the tab bar and the child page. */
@Component({
  selector: 'app-project-layout',
  imports: [RouterOutlet, TabsComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="project-layout">
      <lib-tabs [tabs]="tabs" />
      <router-outlet />
    </div>
  `,
  styles: `.project-layout { display: flex; flex-direction: column; gap: 16px; padding: 16px 24px; height: 100%; box-sizing: border-box; }`,
})
export class ProjectLayoutComponent {
  readonly tabs: readonly Tab[] = [
    { label: 'project.tabs.board', route: 'board' },
    { label: 'project.tabs.features', route: 'features' },
  ];
}

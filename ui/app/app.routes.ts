import { Routes } from '@angular/router';

import { ProjectsComponent } from '../projects/projects.component';

/** No route for other addresses: the router refuses them and the page area stays empty. */
export const routes: Routes = [
  { path: 'projects', component: ProjectsComponent },
  {
    path: 'projects/:id',
    loadComponent: () => import('../projects/project-layout.component').then((m) => m.ProjectLayoutComponent),
    children: [
      { path: 'board', loadComponent: () => import('../board/kanban.component').then((m) => m.KanbanComponent) },
      {
        path: 'features',
        loadComponent: () => import('../features/features.component').then((m) => m.FeaturesComponent),
      },
      { path: '', redirectTo: 'board', pathMatch: 'full' },
    ],
  },
  { path: '', redirectTo: 'projects', pathMatch: 'full' },
];

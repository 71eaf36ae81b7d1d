import { ChangeDetectionStrategy, Component, input, signal } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';
import { TranslocoPipe } from '@jsverse/transloco';

export interface Tab {
  /** Translation key. */
  label: string;
  /** Route path relative to the page that holds the tabs. */
  route: string;
}

/** The router tab bar of a page; a tab is active while its link is. */
@Component({
  selector: 'lib-tabs',
  imports: [RouterLink, RouterLinkActive, TranslocoPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <nav role="tablist" class="tabs" [attr.aria-label]="ariaLabel()">
      @for (tab of tabs(); track tab.route) {
        <a
          role="tab"
          class="tabs__tab"
          [routerLink]="tab.route"
          routerLinkActive="tabs__tab--active"
          (isActiveChange)="setActive(tab.route, $event)"
          [attr.aria-selected]="activeRoutes().has(tab.route)"
          [attr.tabindex]="activeRoutes().has(tab.route) ? 0 : -1"
        >{{ tab.label | transloco }}</a>
      }
    </nav>
  `,
  styles: `
    .tabs { display: flex; gap: 4px; }
    .tabs__tab {
      padding: 8px 16px; border-radius: 4px; font-size: 14px; line-height: 20px; font-weight: 500;
      text-decoration: none; background: var(--color-surface); color: var(--color-text-tertiary);
      transition: color 150ms, background-color 150ms, opacity 150ms; outline: none;
    }
    .tabs__tab:hover { opacity: 0.8; }
    .tabs__tab--active { background: var(--color-primary); color: #fff; }
  `,
})
export class TabsComponent {
  readonly tabs = input.required<readonly Tab[]>();
  readonly ariaLabel = input('Navigation');

  /** The router reports link activity as events; a signal lets the OnPush view follow it. */
  protected readonly activeRoutes = signal<ReadonlySet<string>>(new Set());

  protected setActive(route: string, active: boolean): void {
    this.activeRoutes.update((current) => {
      const next = new Set(current);
      if (active) next.add(route);
      else next.delete(route);
      return next;
    });
  }
}

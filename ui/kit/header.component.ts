import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';
import { TranslocoPipe } from '@jsverse/transloco';

import { LanguageSwitcherComponent } from './language-switcher.component';
import { ThemeToggleComponent } from './theme-toggle.component';

/** The fixed bar at the top of every page. */
@Component({
  selector: 'lib-header',
  imports: [RouterLink, RouterLinkActive, TranslocoPipe, ThemeToggleComponent, LanguageSwitcherComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <header class="header">
      <div class="header__left">
        <span class="header__brand">Varnu</span>
        <nav class="header__nav">
          <a class="header__link" routerLink="/projects" routerLinkActive="header__link--active">{{
            'menu.projects' | transloco
          }}</a>
        </nav>
      </div>
      <div class="header__right">
        <lib-theme-toggle />
        <lib-language-switcher />
      </div>
    </header>
  `,
  styles: `
    .header {
      position: fixed; top: 0; left: 0; right: 0; z-index: 50; height: 56px; box-sizing: border-box;
      display: flex; align-items: center; justify-content: space-between; padding: 0 24px;
      background: var(--color-surface); border-bottom: 1px solid var(--color-border);
    }
    .header__left { display: flex; align-items: center; gap: 32px; }
    .header__brand { font-size: 18px; line-height: 28px; font-weight: 600; color: var(--color-text-primary); }
    .header__nav { display: flex; align-items: center; gap: 16px; }
    .header__link { color: var(--color-text-secondary); text-decoration: none; transition: color 150ms; }
    .header__link:hover { color: var(--color-text-primary); }
    .header__link.header__link--active { color: var(--color-primary); }
    .header__right { display: flex; align-items: center; gap: 16px; }
  `,
})
export class HeaderComponent {}

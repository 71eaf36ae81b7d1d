import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

import { formatShortcut } from './format-shortcut';

export type TooltipPosition = 'top' | 'bottom' | 'left' | 'right';

/** The floating help box; only the tooltip directive creates it. */
@Component({
  selector: 'lib-tooltip',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: {
    role: 'tooltip',
    '[attr.id]': 'id()',
    '[class]': 'hostClasses()',
  },
  template: `
    <div class="lib-tooltip__content">
      <span class="lib-tooltip__text">{{ text() }}</span>
      @if (formattedShortcut(); as badge) {
        <kbd class="lib-tooltip__shortcut">{{ badge }}</kbd>
      }
    </div>
    <span class="lib-tooltip__arrow" aria-hidden="true"></span>
  `,
  styles: `
    :host { display: block; position: relative; animation: lib-tooltip-in 150ms ease-out; }
    @keyframes lib-tooltip-in {
      from { opacity: 0; transform: scale(0.95); }
      to { opacity: 1; transform: scale(1); }
    }
    .lib-tooltip__content {
      position: relative; z-index: 1; display: flex; align-items: flex-start; gap: 8px;
      padding: 6px 10px; max-width: 280px; box-sizing: border-box;
      background: var(--color-surface); color: var(--color-text-primary);
      border: 1px solid var(--color-border); border-radius: 6px; box-shadow: var(--shadow-md);
      font-size: 12px; line-height: 20px; white-space: pre-wrap;
    }
    .lib-tooltip__text { overflow-wrap: anywhere; }
    .lib-tooltip__shortcut {
      padding: 2px 4px; background: var(--color-surface-elevated); border-radius: 4px;
      font-family: var(--font-mono); font-size: 10px; line-height: 16px; color: var(--color-text-secondary);
    }
    .lib-tooltip__arrow {
      position: absolute; z-index: 2; width: 8px; height: 8px; box-sizing: border-box;
      background: var(--color-surface); border: 1px solid var(--color-border);
    }
    :host(.lib-tooltip--top) .lib-tooltip__arrow {
      bottom: -5px; left: 50%; transform: translateX(-50%) rotate(45deg); border-top: none; border-left: none;
    }
    :host(.lib-tooltip--bottom) .lib-tooltip__arrow {
      top: -5px; left: 50%; transform: translateX(-50%) rotate(45deg); border-bottom: none; border-right: none;
    }
    :host(.lib-tooltip--left) .lib-tooltip__arrow {
      right: -5px; top: 50%; transform: translateY(-50%) rotate(45deg); border-left: none; border-bottom: none;
    }
    :host(.lib-tooltip--right) .lib-tooltip__arrow {
      left: -5px; top: 50%; transform: translateY(-50%) rotate(45deg); border-right: none; border-top: none;
    }
  `,
})
export class TooltipComponent {
  readonly id = input.required<string>();
  readonly text = input.required<string>();
  readonly shortcut = input<string | undefined>(undefined);
  readonly position = input<TooltipPosition>('top');

  readonly formattedShortcut = computed(() => {
    const shortcut = this.shortcut();
    return shortcut ? formatShortcut(shortcut) : undefined;
  });
  readonly hostClasses = computed(() => `lib-tooltip lib-tooltip--${this.position()}`);
}

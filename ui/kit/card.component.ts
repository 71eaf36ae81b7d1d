import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { IconButtonComponent } from './icon-button.component';

/** The clickable tile of the projects and features grids, with its delete button. */
@Component({
  selector: 'lib-card',
  imports: [IconButtonComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div
      class="card"
      role="button"
      tabindex="0"
      [class.card--centered]="centered()"
      [style.min-height.px]="minHeight()"
      (click)="clicked.emit()"
      (keydown.enter)="onEnter($event)"
    >
      <ng-content />
      @if (showDelete()) {
        <lib-icon-button
          class="card__delete"
          icon="trash"
          variant="danger"
          size="sm"
          [ariaLabel]="deleteAriaLabel()"
          (clicked)="deleted.emit()"
        />
      }
    </div>
  `,
  styles: `
    :host { display: block; }
    .card {
      position: relative; box-sizing: border-box; display: flex; flex-direction: column;
      padding: 16px; border-radius: 12px; cursor: pointer;
      background: var(--color-surface); border: 1px solid var(--color-border);
      transition: all 150ms;
    }
    .card--centered { justify-content: center; }
    .card:hover { background: var(--color-surface-elevated); border-color: var(--color-primary); }
    .card__delete { position: absolute; top: 8px; right: 8px; opacity: 0; transition: opacity 150ms; }
    .card:hover .card__delete, .card__delete:focus-within { opacity: 1; }
  `,
})
export class CardComponent {
  readonly minHeight = input(100);
  readonly showDelete = input(true);
  readonly deleteAriaLabel = input('Delete');
  readonly centered = input(false);

  readonly clicked = output<void>();
  readonly deleted = output<void>();

  onEnter(event: Event): void {
    // Enter on the delete button belongs to the button alone.
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    this.clicked.emit();
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  afterNextRender,
  computed,
  input,
  output,
  signal,
  viewChild,
  Injector,
  inject,
} from '@angular/core';

import { IconComponent } from './icon.component';

export type EditableTitleSize = 'md' | 'lg' | 'xl';
export type EditableTitleActivation = 'click' | 'dblclick';

const SIZE_CLASSES: Record<EditableTitleSize, string> = {
  md: 'editable-title--md',
  lg: 'editable-title--lg',
  xl: 'editable-title--xl',
};

/** A heading that turns into a text field for renaming in place; the host stores the new title. */
@Component({
  selector: 'lib-editable-title',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'editable-title' },
  template: `
    @if (isEditing()) {
      <input
        #field
        type="text"
        class="editable-title__input"
        [class]="sizeClasses()"
        aria-label="Edit title"
        [attr.maxlength]="maxLength()"
        [value]="editValue()"
        (input)="onInput($event)"
        (keydown)="onKeydown($event)"
        (blur)="saveEdit()"
      />
    } @else {
      <div class="editable-title__row">
        <h2
          id="drawer-title"
          role="button"
          tabindex="0"
          class="editable-title__heading"
          [class]="sizeClasses()"
          [class.editable-title__heading--blocked]="disabled() || isLoading()"
          [class.editable-title__heading--disabled]="disabled()"
          [attr.title]="title()"
          (click)="onHeadingActivate('click')"
          (dblclick)="onHeadingActivate('dblclick')"
          (keydown.enter)="startEditing()"
          (keydown.space)="$event.preventDefault(); startEditing()"
        >{{ title() }}</h2>
        @if (isLoading()) {
          <lib-icon name="loader" [customSize]="16" [spin]="true" color="var(--color-text-tertiary)" />
        } @else if (!disabled()) {
          <span
            class="editable-title__pencil"
            role="button"
            tabindex="0"
            (click)="startEditing()"
            (keydown.enter)="startEditing()"
          ><lib-icon name="edit" [customSize]="16" color="var(--color-text-tertiary)" /></span>
        }
      </div>
    }
  `,
  styles: `
    :host { display: block; min-width: 0; }
    .editable-title__row { display: flex; align-items: center; gap: 8px; min-width: 0; }
    .editable-title__heading {
      margin: 0; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap;
      color: var(--color-text-primary); cursor: pointer; transition: color 150ms;
    }
    .editable-title__heading:hover { color: var(--color-primary); }
    .editable-title__heading--blocked { cursor: not-allowed; }
    .editable-title__heading--disabled { opacity: 0.5; }
    .editable-title__pencil { display: inline-flex; cursor: pointer; opacity: 0; transition: opacity 150ms; }
    .editable-title__row:hover .editable-title__pencil { opacity: 1; }
    .editable-title__input {
      width: 100%; background: transparent; border: none; border-bottom: 2px solid var(--color-primary);
      padding: 2px 0; outline: none; color: var(--color-text-primary); font-family: inherit;
    }
    .editable-title--md { font-size: 18px; line-height: 28px; font-weight: 600; }
    .editable-title--lg { font-size: 20px; line-height: 28px; font-weight: 700; }
    .editable-title--xl { font-size: 24px; line-height: 32px; font-weight: 700; }
  `,
})
export class EditableTitleComponent {
  readonly title = input.required<string>();
  readonly isLoading = input(false);
  readonly disabled = input(false);
  readonly maxLength = input(100);
  readonly activationMode = input<EditableTitleActivation>('click');
  readonly size = input<EditableTitleSize>('md');

  readonly titleChanged = output<string>();

  readonly isEditing = signal(false);
  readonly editValue = signal('');
  readonly sizeClasses = computed(() => SIZE_CLASSES[this.size()]);

  private readonly field = viewChild<ElementRef<HTMLInputElement>>('field');
  private readonly injector = inject(Injector);

  onHeadingActivate(kind: EditableTitleActivation): void {
    if (kind === this.activationMode()) this.startEditing();
  }

  startEditing(): void {
    if (this.disabled() || this.isLoading() || this.isEditing()) return;
    this.editValue.set(this.title());
    this.isEditing.set(true);
    afterNextRender(
      () => {
        const field = this.field()?.nativeElement;
        field?.focus();
        field?.select();
      },
      { injector: this.injector },
    );
  }

  saveEdit(): void {
    // Blur follows Enter when the field leaves the page; only the first one counts.
    if (!this.isEditing()) return;
    const candidate = this.editValue().trim().slice(0, this.maxLength());
    this.isEditing.set(false);
    if (candidate !== '' && candidate !== this.title()) this.titleChanged.emit(candidate);
  }

  cancelEdit(): void {
    this.isEditing.set(false);
  }

  onKeydown(event: KeyboardEvent): void {
    if (event.key === 'Enter') {
      event.preventDefault();
      this.saveEdit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.cancelEdit();
    }
  }

  onInput(event: Event): void {
    const field = event.target as HTMLInputElement;
    if (field.value.length > this.maxLength()) field.value = field.value.slice(0, this.maxLength());
    this.editValue.set(field.value);
  }
}

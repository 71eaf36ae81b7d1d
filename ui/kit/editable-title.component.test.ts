import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { EditableTitleActivation, EditableTitleComponent } from './editable-title.component';

@Component({
  imports: [EditableTitleComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<lib-editable-title
    [title]="title()"
    [activationMode]="mode()"
    [disabled]="disabled()"
    [isLoading]="loading()"
    [maxLength]="maxLength()"
    size="xl"
    (titleChanged)="changes.push($event)"
  />`,
})
class HostComponent {
  readonly title = signal('Old name');
  readonly mode = signal<EditableTitleActivation>('click');
  readonly disabled = signal(false);
  readonly loading = signal(false);
  readonly maxLength = signal(100);
  readonly changes: string[] = [];
}

describe('lib-editable-title', () => {
  let fixture: ReturnType<typeof TestBed.createComponent<HostComponent>>;
  let host: HostComponent;
  const root = () => fixture.nativeElement as HTMLElement;
  const heading = () => root().querySelector<HTMLElement>('h2');
  const field = () => root().querySelector<HTMLInputElement>('input');
  const pencil = () => root().querySelector<HTMLElement>('.editable-title__pencil');

  beforeEach(async () => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    await fixture.whenStable();
  });

  async function edit(): Promise<HTMLInputElement> {
    heading()!.click();
    await fixture.whenStable();
    return field()!;
  }

  async function type(input: HTMLInputElement, text: string): Promise<void> {
    input.value = text;
    input.dispatchEvent(new Event('input'));
    await fixture.whenStable();
  }

  async function key(input: HTMLElement, name: string): Promise<KeyboardEvent> {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    await fixture.whenStable();
    return event;
  }

  it('shows the title as a labelled heading in the chosen size', () => {
    expect(heading()!.textContent).toBe('Old name');
    expect(heading()!.id).toBe('drawer-title');
    expect(heading()!.getAttribute('title')).toBe('Old name');
    expect(heading()!.classList).toContain('editable-title--xl');
  });

  it('opens a focused field with the whole title selected', async () => {
    const input = await edit();
    expect(input.value).toBe('Old name');
    expect(input.getAttribute('aria-label')).toBe('Edit title');
    expect(input.getAttribute('maxlength')).toBe('100');
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 8]);
  });

  it.each([
    { typed: '  New name  ', how: 'Enter', emitted: ['New name'] },
    { typed: 'New name', how: 'blur', emitted: ['New name'] },
    { typed: 'New name', how: 'Escape', emitted: [] },
    { typed: '   ', how: 'Enter', emitted: [] },
    { typed: '', how: 'blur', emitted: [] },
    { typed: ' Old name ', how: 'Enter', emitted: [] },
  ])('"$typed" then $how emits $emitted', async ({ typed, how, emitted }) => {
    const input = await edit();
    await type(input, typed);
    if (how === 'blur') {
      input.dispatchEvent(new FocusEvent('blur'));
      await fixture.whenStable();
    } else {
      expect((await key(input, how)).defaultPrevented).toBe(true);
    }
    expect(host.changes).toEqual(emitted);
    expect(field()).toBeNull();
    // The component never changes its own title: the host passes the new one back.
    expect(heading()!.textContent).toBe('Old name');
  });

  it('emits once when Enter removes the field and its blur follows', async () => {
    const input = await edit();
    await type(input, 'Once');
    await key(input, 'Enter');
    input.dispatchEvent(new FocusEvent('blur'));
    expect(host.changes).toEqual(['Once']);
  });

  it('keeps at most maxLength characters of a pasted text', async () => {
    const input = await edit();
    await type(input, 'x'.repeat(150));
    expect(input.value.length).toBe(100);
    await key(input, 'Enter');
    expect(host.changes).toEqual(['x'.repeat(100)]);
  });

  it('with double-click activation ignores a single click; the pencil always works', async () => {
    host.mode.set('dblclick');
    await fixture.whenStable();
    heading()!.click();
    await fixture.whenStable();
    expect(field()).toBeNull();
    heading()!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await fixture.whenStable();
    expect(field()).not.toBeNull();
    await key(field()!, 'Escape');

    pencil()!.click();
    await fixture.whenStable();
    expect(field()).not.toBeNull();
  });

  it('starts editing with Enter or Space on the heading; Space does not scroll', async () => {
    await key(heading()!, 'Enter');
    expect(field()).not.toBeNull();
    await key(field()!, 'Escape');
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    heading()!.dispatchEvent(space);
    await fixture.whenStable();
    expect(space.defaultPrevented).toBe(true);
    expect(field()).not.toBeNull();
  });

  it.each([
    { state: 'disabled', set: (h: HostComponent) => h.disabled.set(true), spinner: false },
    { state: 'loading', set: (h: HostComponent) => h.loading.set(true), spinner: true },
  ])('does not edit while $state', async ({ set, spinner }) => {
    set(host);
    await fixture.whenStable();
    heading()!.click();
    await key(heading()!, 'Enter');
    expect(field()).toBeNull();
    expect(pencil()).toBeNull();
    // The loader is the only icon left in either state.
    expect(root().querySelector('lib-icon') !== null).toBe(spinner);
    expect(heading()!.classList.contains('editable-title__heading--blocked')).toBe(true);
  });
});

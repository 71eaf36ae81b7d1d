import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { AddCardComponent } from './add-card.component';
import { CardComponent } from './card.component';

@Component({
  imports: [CardComponent, AddCardComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <lib-card [showDelete]="showDelete()" deleteAriaLabel="Remove" (clicked)="events.push('clicked')" (deleted)="events.push('deleted')">
      <span class="body">Body</span>
    </lib-card>
    <lib-add-card [loading]="loading()" [disabled]="disabled()" ariaLabel="New" (clicked)="events.push('add')">Add</lib-add-card>
  `,
})
class HostComponent {
  readonly showDelete = signal(true);
  readonly loading = signal(false);
  readonly disabled = signal(false);
  readonly events: string[] = [];
}

describe('lib-card and lib-add-card', () => {
  let fixture: ReturnType<typeof TestBed.createComponent<HostComponent>>;
  let host: HostComponent;
  const root = () => fixture.nativeElement as HTMLElement;
  const card = () => root().querySelector<HTMLElement>('.card')!;
  const deleteButton = () => root().querySelector<HTMLButtonElement>('lib-card button');
  const addButton = () => root().querySelector<HTMLButtonElement>('lib-add-card button')!;
  const keydown = (target: HTMLElement, key: string) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

  beforeEach(async () => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    await fixture.whenStable();
  });

  it('opens the card by click or by Enter on the card itself, not by Space', () => {
    expect(card().getAttribute('role')).toBe('button');
    expect(card().tabIndex).toBe(0);
    card().click();
    keydown(card(), 'Enter');
    keydown(card(), ' ');
    expect(host.events).toEqual(['clicked', 'clicked']);
  });

  it('the delete button emits only deleted, by click or by Enter on it', () => {
    expect(deleteButton()!.getAttribute('aria-label')).toBe('Remove');
    deleteButton()!.click();
    keydown(deleteButton()!, 'Enter');
    expect(host.events).toEqual(['deleted']);
  });

  it('has no delete button when showDelete is false', async () => {
    host.showDelete.set(false);
    await fixture.whenStable();
    expect(deleteButton()).toBeNull();
    keydown(card(), 'Enter');
    expect(host.events).toEqual(['clicked']);
  });

  it.each([
    { loading: false, disabled: false, emits: true, busy: 'false' },
    { loading: true, disabled: false, emits: false, busy: 'true' },
    { loading: false, disabled: true, emits: false, busy: 'false' },
  ])('an add card loading $loading, disabled $disabled emits $emits', async ({ loading, disabled, emits, busy }) => {
    host.loading.set(loading);
    host.disabled.set(disabled);
    await fixture.whenStable();
    const button = addButton();
    expect(button.type).toBe('button');
    expect(button.disabled).toBe(loading || disabled);
    expect(button.getAttribute('aria-busy')).toBe(busy);
    expect(button.getAttribute('aria-disabled')).toBe(String(loading || disabled));
    expect(button.getAttribute('aria-label')).toBe('New');
    button.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(host.events).toEqual(emits ? ['add'] : []);
  });

  it('swaps its icon for a spinning loader while loading', async () => {
    const icon = () => fixture.debugElement.query((el) => el.name === 'lib-icon' && !!el.parent?.nativeElement.closest('lib-add-card'));
    expect(icon().componentInstance.name()).toBe('plus-circle');
    host.loading.set(true);
    await fixture.whenStable();
    expect([icon().componentInstance.name(), icon().componentInstance.spin()]).toEqual(['loader', true]);
  });
});

import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { IconButtonComponent, IconButtonSize } from './icon-button.component';

@Component({
  imports: [IconButtonComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="card" (click)="cardClicks = cardClicks + 1">
      <lib-icon-button
        icon="trash"
        ariaLabel="Delete"
        [size]="size()"
        [disabled]="disabled()"
        [loading]="loading()"
        (clicked)="clicks = clicks + 1"
      />
    </div>
  `,
})
class CardHostComponent {
  readonly size = signal<IconButtonSize>('md');
  readonly disabled = signal(false);
  readonly loading = signal(false);
  cardClicks = 0;
  clicks = 0;
}

function setup(state: { size?: IconButtonSize; disabled?: boolean; loading?: boolean } = {}) {
  const fixture = TestBed.createComponent(CardHostComponent);
  const host = fixture.componentInstance;
  if (state.size) host.size.set(state.size);
  host.disabled.set(!!state.disabled);
  host.loading.set(!!state.loading);
  fixture.detectChanges();
  const native = (fixture.nativeElement as HTMLElement).querySelector('lib-icon-button button') as HTMLButtonElement;
  return { host, native };
}

describe('lib-icon-button', () => {
  it('inside a clickable card emits its own click and the card hears nothing', () => {
    const { host, native } = setup();
    native.click();
    expect([host.clicks, host.cardClicks]).toEqual([1, 0]);
    expect(native.getAttribute('aria-label')).toBe('Delete');
    expect(native.type).toBe('button');
  });

  it.each([
    ['disabled', { disabled: true }],
    ['loading', { loading: true }],
  ])('%s emits nothing and is natively disabled', (_, state) => {
    const { host, native } = setup(state);
    native.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(host.clicks).toBe(0);
    expect(native.disabled).toBe(true);
    expect(native.getAttribute('aria-disabled')).toBe('true');
  });

  it('shows the spinning loader in place of its icon while loading', () => {
    const svg = setup({ loading: true }).native.querySelectorAll('svg');
    expect(svg).toHaveLength(1);
    expect(svg[0].classList.contains('animate-spin')).toBe(true);
  });

  it.each([
    ['sm', 16],
    ['md', 20],
    ['lg', 24],
  ] as [IconButtonSize, number][])('size %s carries a %i px icon', (size, px) => {
    expect(setup({ size }).native.querySelector('svg')!.getAttribute('width')).toBe(`${px}`);
  });

  it('keeps its resting look under the pointer with noHover', () => {
    const fixture = TestBed.createComponent(IconButtonComponent);
    fixture.componentRef.setInput('icon', 'x');
    fixture.componentRef.setInput('ariaLabel', 'Dismiss');
    fixture.detectChanges();
    const button = (fixture.nativeElement as HTMLElement).querySelector('button')!;
    expect(button.className).toContain('hover:');
    fixture.componentRef.setInput('noHover', true);
    fixture.detectChanges();
    expect(button.className).not.toContain('hover:');
  });
});

import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { LinkButtonComponent } from './link-button.component';

@Component({
  imports: [LinkButtonComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<lib-link-button [disabled]="disabled()" ariaLabel="Retry sending" (clicked)="clicks = clicks + 1"
    >Retry</lib-link-button
  >`,
})
class HostComponent {
  readonly disabled = signal(false);
  clicks = 0;
}

describe('lib-link-button', () => {
  it.each([
    [false, 1],
    [true, 0],
  ])('disabled %s: %i click(s) emitted', (disabled, clicks) => {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.disabled.set(disabled);
    fixture.detectChanges();
    const button = (fixture.nativeElement as HTMLElement).querySelector('button')!;
    button.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(fixture.componentInstance.clicks).toBe(clicks);
    expect(button.disabled).toBe(disabled);
    expect(button.getAttribute('aria-label')).toBe('Retry sending');
    expect(button.textContent!.trim()).toBe('Retry');
  });
});

import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { TooltipDirective, placementOfPair } from './tooltip.directive';

@Component({
  imports: [TooltipDirective],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<button id="target" [libTooltip]="text()" [libTooltipPosition]="position()" [libTooltipShortcut]="shortcut()">
    Go
  </button>`,
})
class HostComponent {
  readonly text = signal('Create a ticket');
  readonly position = signal<'top' | 'bottom' | 'left' | 'right'>('top');
  readonly shortcut = signal<string | undefined>(undefined);
}

describe('libTooltip', () => {
  let target: HTMLElement;
  let fixture: ReturnType<typeof TestBed.createComponent<HostComponent>>;
  const tooltip = () => document.querySelector<HTMLElement>('lib-tooltip');
  const enter = () => target.dispatchEvent(new MouseEvent('mouseenter'));
  const leave = () => target.dispatchEvent(new MouseEvent('mouseleave'));

  const rect = (top: number, left: number, width: number, height: number) =>
    ({ top, left, width, height, bottom: top + height, right: left + width, x: left, y: top }) as DOMRect;

  beforeEach(async () => {
    vi.useFakeTimers();
    // jsdom lays nothing out: a 1024 x 768 window and a 120 x 30 tooltip.
    vi.spyOn(document.documentElement, 'clientWidth', 'get').mockReturnValue(1024);
    vi.spyOn(document.documentElement, 'clientHeight', 'get').mockReturnValue(768);
    const original = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('cdk-overlay-pane') ? rect(0, 0, 120, 30) : original.call(this);
    });
    fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    target = fixture.nativeElement.querySelector('#target');
    target.getBoundingClientRect = () => rect(200, 300, 100, 20);
  });
  afterEach(() => {
    fixture.destroy();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows after 300 ms of rest, not when the pointer leaves sooner', async () => {
    enter();
    vi.advanceTimersByTime(200);
    leave();
    vi.advanceTimersByTime(500);
    expect(tooltip()).toBeNull();

    enter();
    vi.advanceTimersByTime(299);
    expect(tooltip()).toBeNull();
    vi.advanceTimersByTime(1);
    fixture.detectChanges();
    const shown = tooltip()!;
    expect(shown.getAttribute('role')).toBe('tooltip');
    expect(shown.textContent).toContain('Create a ticket');
    expect(shown.id).toMatch(/^tooltip-[0-9a-f-]{36}$/);
    expect(target.getAttribute('aria-describedby')).toBe(shown.id);
    expect(shown.closest('.lib-tooltip-panel')).not.toBeNull();

    leave();
    fixture.detectChanges();
    expect(tooltip()).toBeNull();
    expect(target.hasAttribute('aria-describedby')).toBe(false);
  });

  it('never shows a blank help text', async () => {
    fixture.componentInstance.text.set('   ');
    fixture.detectChanges();
    enter();
    vi.advanceTimersByTime(1000);
    fixture.detectChanges();
    expect(tooltip()).toBeNull();
    expect(target.hasAttribute('aria-describedby')).toBe(false);
  });

  it('flips below an element near the top of the window', async () => {
    target.getBoundingClientRect = () => rect(2, 300, 100, 20);
    enter();
    vi.advanceTimersByTime(300);
    fixture.detectChanges();
    expect(tooltip()!.classList).toContain('lib-tooltip--bottom');
  });

  it('keeps the requested side when there is room, with the platform shortcut badge', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    fixture.componentInstance.shortcut.set('Cmd+N');
    fixture.detectChanges();
    enter();
    vi.advanceTimersByTime(300);
    fixture.detectChanges();
    expect(tooltip()!.classList).toContain('lib-tooltip--top');
    expect(tooltip()!.querySelector('kbd')!.textContent).toBe('Ctrl+N');
  });

  it('closes when the page scrolls and shows again after another rest', async () => {
    enter();
    vi.advanceTimersByTime(300);
    fixture.detectChanges();
    expect(tooltip()).not.toBeNull();
    document.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(50);
    fixture.detectChanges();
    expect(tooltip()).toBeNull();
    expect(target.hasAttribute('aria-describedby')).toBe(false);

    leave();
    enter();
    vi.advanceTimersByTime(300);
    fixture.detectChanges();
    expect(tooltip()).not.toBeNull();
  });

  it('cancels a pending show and removes the layer when the element goes', async () => {
    enter();
    fixture.destroy();
    vi.advanceTimersByTime(1000);
    expect(tooltip()).toBeNull();
    expect(document.querySelector('.lib-tooltip-panel')).toBeNull();
  });
});

describe('placementOfPair', () => {
  it.each([
    [{ overlayX: 'center', overlayY: 'bottom' }, 'bottom', 'top'],
    [{ overlayX: 'center', overlayY: 'top' }, 'top', 'bottom'],
    [{ overlayX: 'end', overlayY: 'center' }, 'right', 'left'],
    [{ overlayX: 'start', overlayY: 'center' }, 'left', 'right'],
    [{ overlayX: 'center', overlayY: 'center' }, 'left', 'left'],
  ] as const)('%o for a requested %s is %s', (pair, requested, expected) => {
    expect(placementOfPair(pair, requested)).toBe(expected);
  });
});

import { TestBed } from '@angular/core/testing';

import { ToastContainerComponent } from './toast-container.component';
import { ToastStore, ToastType } from './toast.store';

describe('toasts', () => {
  let store: ToastStore;

  beforeEach(() => {
    vi.useFakeTimers();
    store = TestBed.inject(ToastStore);
  });
  afterEach(() => vi.useRealTimers());

  const messages = () => store.toasts().map((t) => t.message);

  it('removes each default toast 5000 ms after it was shown, by its own timer', () => {
    store.success('Saved');
    vi.advanceTimersByTime(2000);
    store.error('Failed');
    expect(store.toasts().map((t) => [t.message, t.type, t.duration])).toEqual([
      ['Saved', 'success', 5000],
      ['Failed', 'error', 5000],
    ]);
    vi.advanceTimersByTime(2999);
    expect(messages()).toEqual(['Saved', 'Failed']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(['Failed']);
    vi.advanceTimersByTime(2000);
    expect(messages()).toEqual([]);
    expect([store.hasToasts(), store.toastCount()]).toEqual([false, 0]);
  });

  it.each([0, -1])('a toast with duration %i stays until dismissed', (duration) => {
    store.warning('Sticky', duration);
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(['Sticky']);
    store.dismiss(store.toasts()[0].id);
    expect(messages()).toEqual([]);
  });

  it('show defaults to info and 5000 ms; ids are fresh', () => {
    store.show('One');
    store.show('Two');
    const [a, b] = store.toasts();
    expect([a.type, a.duration]).toEqual(['info', 5000]);
    expect(a.id).not.toBe(b.id);
  });

  it('unknown ids, clearing an empty list and late timers change nothing', () => {
    const empty = store.toasts();
    store.clear();
    store.dismiss('missing');
    expect(store.toasts()).toBe(empty);

    store.info('Soon cleared');
    store.clear();
    store.info('Kept', 0);
    const kept = store.toasts();
    vi.advanceTimersByTime(5000);
    expect(store.toasts()).toBe(kept);
    expect(messages()).toEqual(['Kept']);
  });

  it('the container lists toasts oldest first, coloured by type, each dismissed by its button', () => {
    const fixture = TestBed.createComponent(ToastContainerComponent);
    const types: ToastType[] = ['success', 'error', 'warning', 'info'];
    for (const type of types) store.show(`<b>${type}</b>`, type, 0);
    fixture.detectChanges();
    const root = fixture.nativeElement as HTMLElement;
    const rows = () => [...root.querySelectorAll('.toast')] as HTMLElement[];
    const palette = { success: 'green', error: 'red', warning: 'yellow', info: 'blue' };

    expect(rows().map((r) => r.querySelector('.toast__message')!.textContent)).toEqual(types.map((t) => `<b>${t}</b>`));
    rows().forEach((row, i) => {
      const colour = palette[types[i]];
      expect(row.className).toContain(`bg-${colour}-500/20`);
      expect(row.className).toContain(`border-${colour}-500`);
      expect(row.className).toContain(`text-${colour}-400`);
    });

    const dismiss = rows()[1].querySelector('button')!;
    expect(dismiss.getAttribute('aria-label')).toBe('Dismiss');
    dismiss.click();
    fixture.detectChanges();
    expect(rows().map((r) => r.dataset['type'])).toEqual(['success', 'warning', 'info']);
  });
});

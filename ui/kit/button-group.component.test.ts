import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { ButtonGroupComponent, ButtonGroupOption } from './button-group.component';

@Component({
  imports: [ButtonGroupComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<lib-button-group
    ariaLabel="Theme selection"
    [options]="options"
    [value]="value()"
    (valueChange)="emitted.push($event)"
  />`,
})
class HostComponent {
  readonly options: ButtonGroupOption[] = [
    { value: 'light', icon: 'sun', ariaLabel: 'Light' },
    { value: 'system', icon: 'monitor', ariaLabel: 'System' },
    { value: 'dark', icon: 'moon', ariaLabel: 'Dark' },
    { value: 'fr', label: 'FR' },
  ];
  readonly value = signal<unknown>('system');
  readonly emitted: unknown[] = [];
}

function setup() {
  const fixture = TestBed.createComponent(HostComponent);
  fixture.detectChanges();
  const root = fixture.nativeElement as HTMLElement;
  const radios = () => [...root.querySelectorAll('[role="radio"]')] as HTMLButtonElement[];
  const checked = () => radios().map((r) => r.getAttribute('aria-checked'));
  return { fixture, host: fixture.componentInstance, root, radios, checked };
}

describe('lib-button-group', () => {
  it('emits only a changed value and never selects by itself', () => {
    const { fixture, host, radios, checked } = setup();
    const steps: [number, unknown[], string[]][] = [
      [1, [], ['false', 'true', 'false', 'false']],
      [2, ['dark'], ['false', 'true', 'false', 'false']],
      [2, ['dark', 'dark'], ['false', 'true', 'false', 'false']],
    ];
    for (const [index, emitted, selection] of steps) {
      radios()[index].click();
      fixture.detectChanges();
      expect(host.emitted).toEqual(emitted);
      expect(checked()).toEqual(selection);
    }
    host.value.set('dark');
    fixture.detectChanges();
    expect(checked()).toEqual(['false', 'false', 'true', 'false']);
    radios()[2].click();
    expect(host.emitted).toEqual(['dark', 'dark']);
  });

  it('is a labelled radio group whose options are announced by ariaLabel, else by label', () => {
    const { root, radios } = setup();
    const group = root.querySelector('[role="radiogroup"]')!;
    expect(group.getAttribute('aria-label')).toBe('Theme selection');
    expect(radios().map((r) => r.getAttribute('aria-label'))).toEqual(['Light', 'System', 'Dark', 'FR']);
    expect(radios().map((r) => r.type)).toEqual(['button', 'button', 'button', 'button']);
    expect(radios()[3].textContent!.trim()).toBe('FR');
    expect(radios()[0].querySelector('svg')!.getAttribute('width')).toBe('16');
  });
});

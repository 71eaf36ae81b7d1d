import { ChangeDetectionStrategy, Component, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { ButtonComponent, ButtonSize } from './button.component';
import { IconName } from './icon.component';

@Component({
  imports: [ButtonComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <lib-button
      [size]="size()"
      [disabled]="disabled()"
      [loading]="loading()"
      [iconLeft]="iconLeft()"
      [iconRight]="iconRight()"
      [ariaLabel]="ariaLabel()"
      (clicked)="clicks.push($event)"
      >Save</lib-button
    >
  `,
})
class HostComponent {
  readonly size = signal<ButtonSize>('md');
  readonly disabled = signal(false);
  readonly loading = signal(false);
  readonly iconLeft = signal<IconName | undefined>(undefined);
  readonly iconRight = signal<IconName | undefined>(undefined);
  readonly ariaLabel = signal<string | undefined>(undefined);
  readonly clicks: MouseEvent[] = [];
  readonly button = viewChild.required(ButtonComponent);
}

function setup(state: Partial<{ [K in keyof HostComponent]: unknown }> = {}) {
  const fixture = TestBed.createComponent(HostComponent);
  const host = fixture.componentInstance;
  for (const [k, v] of Object.entries(state)) (host as unknown as Record<string, ReturnType<typeof signal>>)[k].set(v);
  fixture.detectChanges();
  const native = (fixture.nativeElement as HTMLElement).querySelector('button')!;
  const icons = () => [...native.querySelectorAll('lib-icon svg')] as SVGElement[];
  return { fixture, host, native, icons };
}

describe('lib-button', () => {
  const states: [string, Record<string, unknown>, boolean][] = [
    ['enabled', {}, true],
    ['disabled', { disabled: true }, false],
    ['loading', { loading: true }, false],
  ];
  it.each(states)('%s: emits a click only when neither disabled nor loading', (_, state, emits) => {
    const { host, native } = setup(state);
    native.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(host.clicks.length).toBe(emits ? 1 : 0);
    expect(native.disabled).toBe(!emits);
    expect(native.getAttribute('aria-disabled')).toBe(`${!emits}`);
  });

  it('while loading shows only the spinning loader before its label and hides the right icon', () => {
    const { native, icons, fixture, host } = setup({ loading: true, iconLeft: 'plus', iconRight: 'chevron-right' });
    expect(icons()).toHaveLength(1);
    expect(icons()[0].classList.contains('animate-spin')).toBe(true);
    expect(native.getAttribute('aria-busy')).toBe('true');
    expect(native.textContent!.trim()).toBe('Save');

    host.loading.set(false);
    fixture.detectChanges();
    expect(icons()).toHaveLength(2);
    expect(icons().some((i) => i.classList.contains('animate-spin'))).toBe(false);
    expect(native.getAttribute('aria-busy')).toBe('false');
  });

  const iconSizes: [ButtonSize, number][] = [
    ['sm', 16],
    ['md', 16],
    ['lg', 20],
  ];
  it.each(iconSizes)('size %s carries %i px icons', (size, px) => {
    const { icons } = setup({ size, iconLeft: 'plus' });
    expect(icons()[0].getAttribute('width')).toBe(`${px}`);
  });

  it('sets aria-label only when given, and focus() reaches the native button', () => {
    expect(setup().native.hasAttribute('aria-label')).toBe(false);
    const { native, host } = setup({ ariaLabel: 'Create project' });
    expect(native.getAttribute('aria-label')).toBe('Create project');
    document.body.appendChild(native);
    host.button().focus();
    expect(document.activeElement).toBe(native);
    native.remove();
  });

  it('keeps the native type, "button" by default', () => {
    expect(setup().native.type).toBe('button');
    const fixture = TestBed.createComponent(ButtonComponent);
    fixture.componentRef.setInput('type', 'submit');
    fixture.detectChanges();
    expect((fixture.nativeElement as HTMLElement).querySelector('button')!.type).toBe('submit');
  });
});

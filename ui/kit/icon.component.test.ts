import { TestBed } from '@angular/core/testing';

import { IconComponent, IconName, IconSize } from './icon.component';
import { ICON_NAMES, iconRegistry } from './icon-registry';

function render(inputs: Record<string, unknown>) {
  const fixture = TestBed.createComponent(IconComponent);
  for (const [name, value] of Object.entries(inputs)) fixture.componentRef.setInput(name, value);
  fixture.detectChanges();
  const svg = (fixture.nativeElement as HTMLElement).querySelector('svg')!;
  return { fixture, svg };
}

describe('lib-icon', () => {
  it('has exactly the 40 names of the table, each with a line drawing', () => {
    expect(ICON_NAMES).toHaveLength(40);
    for (const name of ICON_NAMES) expect(iconRegistry[name].length, name).toBeGreaterThan(0);
  });

  it('draws every glyph of a name on the 24-unit grid', () => {
    for (const name of ICON_NAMES) {
      const { svg } = render({ name });
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.children.length, name).toBe(iconRegistry[name].length);
    }
  });

  const sizes: [IconSize | undefined, number | undefined, number][] = [
    ['sm', undefined, 16],
    ['md', undefined, 20],
    [undefined, undefined, 20],
    ['lg', undefined, 24],
    ['xl', undefined, 32],
    ['xl', 80, 80],
    ['xl', 0, 32],
  ];
  it.each(sizes)('size %s with customSize %s draws %i px', (size, customSize, px) => {
    const { svg, fixture } = render({ name: 'sun', ...(size && { size }), ...(customSize !== undefined && { customSize }) });
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual([`${px}`, `${px}`]);
    expect(fixture.componentInstance.sizeInPx()).toBe(px);
  });

  it('strokes in the given colour and width without fill, round caps, and spins on request', () => {
    const { svg } = render({ name: 'loader', color: 'red', strokeWidth: 3, spin: true });
    expect(svg.getAttribute('stroke')).toBe('red');
    expect(svg.getAttribute('stroke-width')).toBe('3');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.classList.contains('animate-spin')).toBe(true);
    expect(render({ name: 'loader' }).svg.getAttribute('stroke')).toBe('currentColor');
  });

  it('draws nothing for a name forced past the type', () => {
    for (const bad of ['nope', 'constructor', '__proto__']) {
      const { svg } = render({ name: bad as IconName });
      expect(svg.children.length, bad).toBe(0);
    }
  });
});

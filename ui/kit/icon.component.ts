import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { LucideIconData } from 'lucide-angular';

import { IconName, iconRegistry } from './icon-registry';

export type { IconName } from './icon-registry';
export type IconSize = 'sm' | 'md' | 'lg' | 'xl';

const ICON_PIXELS: Record<IconSize, number> = { sm: 16, md: 20, lg: 24, xl: 32 };

@Component({
  selector: 'lib-icon',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-flex items-center justify-center align-middle' },
  template: `
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      fill="none"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      [attr.width]="sizeInPx()"
      [attr.height]="sizeInPx()"
      [attr.stroke]="color()"
      [attr.stroke-width]="strokeWidth()"
      [class.animate-spin]="spin()"
    >
      @for (node of iconData(); track $index) {
        @let a = node[1];
        @switch (node[0]) {
          @case ('path') {
            <svg:path [attr.d]="a['d']" />
          }
          @case ('circle') {
            <svg:circle [attr.cx]="a['cx']" [attr.cy]="a['cy']" [attr.r]="a['r']" />
          }
          @case ('ellipse') {
            <svg:ellipse [attr.cx]="a['cx']" [attr.cy]="a['cy']" [attr.rx]="a['rx']" [attr.ry]="a['ry']" />
          }
          @case ('rect') {
            <svg:rect
              [attr.x]="a['x']"
              [attr.y]="a['y']"
              [attr.width]="a['width']"
              [attr.height]="a['height']"
              [attr.rx]="a['rx']"
              [attr.ry]="a['ry']"
            />
          }
          @case ('line') {
            <svg:line [attr.x1]="a['x1']" [attr.y1]="a['y1']" [attr.x2]="a['x2']" [attr.y2]="a['y2']" />
          }
          @case ('polyline') {
            <svg:polyline [attr.points]="a['points']" />
          }
          @case ('polygon') {
            <svg:polygon [attr.points]="a['points']" />
          }
        }
      }
    </svg>
  `,
})
export class IconComponent {
  readonly name = input.required<IconName>();
  readonly size = input<IconSize>('md');
  /** Pixels; when given and non-zero it overrides `size`. */
  readonly customSize = input<number | undefined>(undefined);
  readonly color = input('currentColor');
  readonly strokeWidth = input(2);
  readonly spin = input(false);

  // Only a cast can bring a name outside the table; it draws an empty frame.
  readonly iconData = computed<LucideIconData>(() =>
    Object.hasOwn(iconRegistry, this.name()) ? iconRegistry[this.name()] : [],
  );
  readonly sizeInPx = computed(() => this.customSize() || ICON_PIXELS[this.size()] || ICON_PIXELS.md);
}

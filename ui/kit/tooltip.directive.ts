import { ConnectedPosition, ConnectionPositionPair, Overlay, OverlayRef } from '@angular/cdk/overlay';
import { ComponentPortal } from '@angular/cdk/portal';
import { ComponentRef, DestroyRef, Directive, ElementRef, inject, input, signal } from '@angular/core';
import { Subscription } from 'rxjs';

import { TooltipComponent, TooltipPosition } from './tooltip.component';

export const TOOLTIP_SHOW_DELAY_MS = 300;
export const TOOLTIP_OFFSET_PX = 8;
export const TOOLTIP_VIEWPORT_MARGIN_PX = 8;

const TOP: ConnectedPosition = {
  originX: 'center', originY: 'top', overlayX: 'center', overlayY: 'bottom', offsetY: -TOOLTIP_OFFSET_PX,
};
const BOTTOM: ConnectedPosition = {
  originX: 'center', originY: 'bottom', overlayX: 'center', overlayY: 'top', offsetY: TOOLTIP_OFFSET_PX,
};
const LEFT: ConnectedPosition = {
  originX: 'start', originY: 'center', overlayX: 'end', overlayY: 'center', offsetX: -TOOLTIP_OFFSET_PX,
};
const RIGHT: ConnectedPosition = {
  originX: 'end', originY: 'center', overlayX: 'start', overlayY: 'center', offsetX: TOOLTIP_OFFSET_PX,
};

/** Preferred position first, the opposite side as fallback. */
export const TOOLTIP_POSITIONS: Record<TooltipPosition, ConnectedPosition[]> = {
  top: [TOP, BOTTOM],
  bottom: [BOTTOM, TOP],
  left: [LEFT, RIGHT],
  right: [RIGHT, LEFT],
};

/** The side the tooltip ended on, read from its own anchor, so that the arrow points at the element. */
export function placementOfPair(pair: Pick<ConnectionPositionPair, 'overlayX' | 'overlayY'>, requested: TooltipPosition): TooltipPosition {
  if (pair.overlayY === 'bottom') return 'top';
  if (pair.overlayY === 'top') return 'bottom';
  if (pair.overlayX === 'end') return 'left';
  if (pair.overlayX === 'start') return 'right';
  return requested;
}

/** Shows a lib-tooltip next to the element after the pointer has rested on it. */
@Directive({
  selector: '[libTooltip]',
  host: {
    '(mouseenter)': 'onMouseEnter()',
    '(mouseleave)': 'onMouseLeave()',
    '[attr.aria-describedby]': 'visible() ? id : null',
  },
})
export class TooltipDirective {
  readonly libTooltip = input.required<string>();
  readonly libTooltipPosition = input<TooltipPosition>('top');
  readonly libTooltipShortcut = input<string | undefined>(undefined);

  readonly id = `tooltip-${crypto.randomUUID()}`;
  readonly visible = signal(false);

  private readonly overlay = inject(Overlay);
  private readonly element = inject<ElementRef<HTMLElement>>(ElementRef);
  private overlayRef: OverlayRef | null = null;
  private tooltipRef: ComponentRef<TooltipComponent> | null = null;
  private positionSubscription: Subscription | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => {
      this.cancelPending();
      this.positionSubscription?.unsubscribe();
      this.overlayRef?.dispose();
      this.overlayRef = null;
    });
  }

  onMouseEnter(): void {
    this.cancelPending();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.show();
    }, TOOLTIP_SHOW_DELAY_MS);
  }

  onMouseLeave(): void {
    this.hide();
  }

  show(): void {
    const text = this.libTooltip();
    if (!text || text.trim() === '' || this.tooltipRef) return;
    const overlayRef = this.overlayRef ?? this.createOverlay();
    const ref = overlayRef.attach(new ComponentPortal(TooltipComponent));
    ref.setInput('id', this.id);
    ref.setInput('text', text);
    ref.setInput('shortcut', this.libTooltipShortcut());
    ref.setInput('position', this.libTooltipPosition());
    this.tooltipRef = ref;
    this.visible.set(true);
  }

  hide(): void {
    this.cancelPending();
    if (this.overlayRef?.hasAttached()) this.overlayRef.detach();
    this.tooltipRef = null;
    this.visible.set(false);
  }

  private cancelPending(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private createOverlay(): OverlayRef {
    const strategy = this.overlay
      .position()
      .flexibleConnectedTo(this.element)
      .withPositions(TOOLTIP_POSITIONS[this.libTooltipPosition()])
      .withFlexibleDimensions(false)
      .withPush(true)
      .withViewportMargin(TOOLTIP_VIEWPORT_MARGIN_PX);
    const overlayRef = this.overlay.create({
      positionStrategy: strategy,
      scrollStrategy: this.overlay.scrollStrategies.close(),
      panelClass: 'lib-tooltip-panel',
    });
    // The scroll strategy detaches the layer itself; keep our state in step.
    overlayRef.detachments().subscribe(() => {
      this.tooltipRef = null;
      this.visible.set(false);
    });
    this.positionSubscription = strategy.positionChanges.subscribe((change) => {
      this.tooltipRef?.setInput('position', placementOfPair(change.connectionPair, this.libTooltipPosition()));
    });
    this.overlayRef = overlayRef;
    return overlayRef;
  }
}

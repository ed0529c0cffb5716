// What the overlay page shows, decided outside React: the last `overlay-draw` event's items and
// mode, the self-hide when its time to live runs out, and where physical pixels land on the page.
import type { EventPayloads, OverlayItem } from '../../api/events';

export type OverlayDraw = EventPayloads['overlay-draw'];

export interface Drawing {
  items: OverlayItem[];
  mode: string;
}

export const NOTHING_DRAWN: Drawing = { items: [], mode: 'clear' };

/** Physical pixels per page pixel; 1 when the page reports none. */
export function pixelRatio(reported: number | undefined): number {
  return reported !== undefined && Number.isFinite(reported) && reported > 0 ? reported : 1;
}

/** An item's box in page pixels. */
export interface PageBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function pageBox(item: OverlayItem, ratio: number): PageBox {
  return { left: item.x / ratio, top: item.y / ratio, width: item.w / ratio, height: item.h / ratio };
}

/** A translation's font size in page pixels: most of the line's height, never below 11. */
export function translationFontSize(item: OverlayItem, ratio: number): number {
  return Math.max(11, (item.h / ratio) * 0.78);
}

/**
 * Applies each event: the drawing is replaced at once and a pending self-hide cancelled; with a
 * time to live, the items are cleared and the window hidden that many milliseconds later.
 */
export class OverlayController {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private mode = NOTHING_DRAWN.mode;

  constructor(
    private readonly show: (drawing: Drawing) => void,
    private readonly hideWindow: () => void,
  ) {}

  receive(payload: OverlayDraw): void {
    const items = Array.isArray(payload?.items) ? payload.items : [];
    this.mode = typeof payload?.mode === 'string' ? payload.mode : NOTHING_DRAWN.mode;
    this.show({ items, mode: this.mode });
    this.cancelTimer();
    const ttl = Number(payload?.ttl);
    if (ttl > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.show({ items: [], mode: this.mode });
        this.hideWindow();
      }, ttl);
    }
  }

  dispose(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

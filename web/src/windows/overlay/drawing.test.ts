import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OverlayController, pageBox, pixelRatio, translationFontSize, type Drawing } from './drawing';

const item = (x: number, y: number, w: number, h: number, label = '', text = '') => ({ x, y, w, h, label, text });

describe('overlay geometry', () => {
  it('divides physical pixels by the device pixel ratio', () => {
    expect(pageBox(item(300, 150, 90, 30), 1.5)).toEqual({ left: 200, top: 100, width: 60, height: 20 });
    expect(pageBox(item(300, 150, 90, 30), pixelRatio(undefined))).toEqual({ left: 300, top: 150, width: 90, height: 30 });
  });

  it('takes 1 for a ratio the page does not report sensibly', () => {
    for (const reported of [undefined, 0, -2, Number.NaN]) expect(pixelRatio(reported)).toBe(1);
    expect(pixelRatio(2)).toBe(2);
  });

  it('sizes a translation by its line, never below 11 px', () => {
    expect(translationFontSize(item(0, 0, 10, 30), 1.5)).toBeCloseTo(15.6, 10);
    expect(translationFontSize(item(0, 0, 10, 12), 1.5)).toBe(11);
  });
});

describe('overlay controller', () => {
  let shown: Drawing[];
  let hides: number;
  let controller: OverlayController;

  beforeEach(() => {
    vi.useFakeTimers();
    shown = [];
    hides = 0;
    controller = new OverlayController(
      (drawing) => shown.push(drawing),
      () => hides++,
    );
  });
  afterEach(() => {
    controller.dispose();
    vi.useRealTimers();
  });

  it('clears and hides itself when the time to live runs out', () => {
    controller.receive({ items: [item(1, 2, 3, 4, 'Файл')], mode: 'highlight', ttl: 1500 });
    expect(shown).toEqual([{ items: [item(1, 2, 3, 4, 'Файл')], mode: 'highlight' }]);
    vi.advanceTimersByTime(1499);
    expect(hides).toBe(0);
    vi.advanceTimersByTime(1);
    expect(hides).toBe(1);
    expect(shown.at(-1)).toEqual({ items: [], mode: 'highlight' });
  });

  it('a later event replaces the drawing and cancels the pending hide', () => {
    controller.receive({ items: [item(1, 1, 1, 1)], mode: 'highlight', ttl: 6000 });
    vi.advanceTimersByTime(2000);
    controller.receive({ items: [item(5, 5, 5, 5, '', 'Hello')], mode: 'translate', ttl: 0 });
    vi.advanceTimersByTime(60_000);
    expect(hides).toBe(0);
    expect(shown.at(-1)).toEqual({ items: [item(5, 5, 5, 5, '', 'Hello')], mode: 'translate' });

    controller.receive({ items: [], mode: 'clear', ttl: 0 });
    controller.receive({ items: [], mode: 'highlight', ttl: 300 });
    vi.advanceTimersByTime(300);
    expect(hides).toBe(1);
  });

  it('reads a payload without items as an empty drawing', () => {
    controller.receive({ mode: 'highlight', ttl: 0 } as never);
    expect(shown).toEqual([{ items: [], mode: 'highlight' }]);
  });
});

import { describe, expect, it } from 'vitest';
import { usePageSession, type OpenedPage } from './harness';

const open = usePageSession();
const SCALE = 1.5;

async function openOverlay(): Promise<OpenedPage> {
  const opened = await open('overlay.html', {}, { width: 1280, height: 720 }, SCALE);
  await expect.poll(() => opened.listenerCount('overlay-draw')).toBe(1);
  return opened;
}

const rect = (opened: OpenedPage, selector: string) =>
  opened.page.locator(selector).evaluateAll((nodes) =>
    nodes.map((node) => {
      const box = node.getBoundingClientRect();
      return { x: box.x, y: box.y, w: box.width, h: box.height, text: (node as HTMLElement).innerText };
    }),
  );

const hides = async (opened: OpenedPage) => (await opened.names()).filter((n) => n === 'window.hide').length;

describe('overlay page at 150 % scaling', () => {
  it('draws a highlight box in page pixels with its label above it', async () => {
    const opened = await openOverlay();
    await opened.fire('overlay-draw', {
      items: [
        { x: 300, y: 150, w: 90, h: 30, label: 'Файл', text: '' },
        { x: 600, y: 450, w: 150, h: 45, label: '', text: '' },
      ],
      mode: 'highlight',
      ttl: 0,
    });
    await opened.page.locator('.overlay-highlight').nth(1).waitFor();
    expect(await rect(opened, '.overlay-highlight')).toEqual([
      { x: 200, y: 100, w: 60, h: 20, text: '' },
      { x: 400, y: 300, w: 100, h: 30, text: '' },
    ]);
    const labels = await rect(opened, '.overlay-label');
    expect(labels).toHaveLength(1);
    expect(labels[0]).toMatchObject({ x: 200, y: 74, text: 'Файл' });
    const frame = await opened.page
      .locator('.overlay-highlight')
      .first()
      .evaluate((node) => {
        const style = getComputedStyle(node);
        return { border: style.borderTopColor, animation: style.animationName, events: style.pointerEvents };
      });
    expect(frame).toEqual({ border: 'rgb(0, 191, 255)', animation: 'pulse', events: 'none' });
    expect(await opened.page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgba(0, 0, 0, 0)');
    await opened.screenshot('overlay-highlight');
  });

  it('writes translations on dark labels sized by their lines', async () => {
    const opened = await openOverlay();
    await opened.fire('overlay-draw', {
      items: [
        { x: 300, y: 150, w: 90, h: 30, label: '', text: 'Открыть файл полностью' },
        { x: 300, y: 300, w: 90, h: 12, label: '', text: 'Мелко' },
      ],
      mode: 'translate',
      ttl: 0,
    });
    const labels = opened.page.locator('.overlay-translation');
    await labels.nth(1).waitFor();
    const styles = await labels.evaluateAll((nodes) =>
      nodes.map((node) => {
        const style = getComputedStyle(node);
        return { font: style.fontSize, background: style.backgroundColor, wrap: style.whiteSpace };
      }),
    );
    expect(styles).toEqual([
      { font: '15.6px', background: 'rgba(8, 11, 18, 0.88)', wrap: 'nowrap' },
      { font: '11px', background: 'rgba(8, 11, 18, 0.88)', wrap: 'nowrap' },
    ]);
    const [long] = await rect(opened, '.overlay-translation');
    expect(long).toMatchObject({ x: 200, y: 100, h: expect.any(Number) });
    // Grows to the right with its text rather than wrapping.
    expect(long.w).toBeGreaterThan(60);
    expect(long.h).toBeLessThan(30);
    expect(await opened.page.locator('.overlay-highlight').count()).toBe(0);
    await opened.screenshot('overlay-translate');
  });

  it('a second drawing cancels the first one’s timer', async () => {
    const opened = await openOverlay();
    await opened.fire('overlay-draw', {
      items: [{ x: 30, y: 30, w: 30, h: 30, label: 'one', text: '' }],
      mode: 'highlight',
      ttl: 6000,
    });
    await opened.page.locator('.overlay-label', { hasText: 'one' }).waitFor();
    await opened.page.clock.runFor(2000);
    await opened.fire('overlay-draw', {
      items: [{ x: 90, y: 90, w: 30, h: 30, label: 'two', text: '' }],
      mode: 'highlight',
      ttl: 0,
    });
    await opened.page.locator('.overlay-label', { hasText: 'two' }).waitFor();
    await opened.page.clock.runFor(10_000);
    expect(await hides(opened)).toBe(0);
    expect(await opened.page.locator('.overlay-label').allInnerTexts()).toEqual(['two']);
  });

  it('an empty highlight draws nothing and hides the window after its time to live', async () => {
    const opened = await openOverlay();
    await opened.fire('overlay-draw', { items: [], mode: 'highlight', ttl: 6000 });
    await expect.poll(() => opened.page.locator('[data-mode="highlight"]').count()).toBe(1);
    expect(await opened.page.locator('.overlay-layer > *').count()).toBe(0);
    await opened.page.clock.runFor(5999);
    expect(await hides(opened)).toBe(0);
    await opened.page.clock.runFor(1);
    await expect.poll(() => hides(opened)).toBe(1);
  });

  it('clears the drawing when its time to live ends', async () => {
    const opened = await openOverlay();
    await opened.fire('overlay-draw', {
      items: [{ x: 30, y: 30, w: 30, h: 30, label: 'gone', text: '' }],
      mode: 'highlight',
      ttl: 1500,
    });
    await opened.page.locator('.overlay-highlight').waitFor();
    await opened.page.clock.runFor(1500);
    await expect.poll(() => opened.page.locator('.overlay-highlight').count()).toBe(0);
    expect(await hides(opened)).toBe(1);
  });
});

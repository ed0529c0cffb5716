import { describe, expect, it } from 'vitest';
import { usePageSession, type OpenedPage } from './harness';
import { bootReplies } from './replies';

const open = usePageSession();
let opened: OpenedPage | null = null;

const toastTexts = (o: OpenedPage) =>
  o.page.locator('.toast').evaluateAll((nodes) =>
    nodes.map((node) => `${node.classList.contains('error') ? 'error' : 'plain'}: ${node.textContent}`),
  );

describe('toasts', () => {
  it('an error toast lasts 7 s and a plain one 3.5 s, each by its own id', async () => {
    // A refused subscription ends the boot with an error toast after `notify` is already heard.
    opened = await open(
      'index.html',
      bootReplies({ 'listen:admin-auto': { err: 'событие недоступно' } }),
    );
    await opened.page.locator('.toast.error').waitFor();
    await opened.fire('notify', { text: 'Модель qwen3:8b загружена' });
    await opened.page.locator('.toast:not(.error)').waitFor();
    expect(await toastTexts(opened)).toEqual([
      'error: событие недоступно',
      'plain: Модель qwen3:8b загружена',
    ]);
    await opened.screenshot('toasts');

    await opened.page.clock.runFor(3499);
    expect(await toastTexts(opened)).toHaveLength(2);
    await opened.page.clock.runFor(1);
    await expect.poll(() => toastTexts(opened!)).toEqual(['error: событие недоступно']);
    await opened.page.clock.runFor(3499);
    expect(await toastTexts(opened)).toEqual(['error: событие недоступно']);
    await opened.page.clock.runFor(1);
    await expect.poll(() => toastTexts(opened!)).toEqual([]);
  });

  it('shows several notices at once, oldest first', async () => {
    opened = await open('index.html', bootReplies());
    await opened.page.locator('.app').waitFor();
    await expect.poll(() => opened!.listenerCount('notify')).toBe(1);
    for (const text of ['один', 'два', 'три', 'четыре']) {
      await opened.fire('notify', { text });
      await opened.page.clock.runFor(1000);
    }
    await expect.poll(() => toastTexts(opened!)).toEqual(['plain: два', 'plain: три', 'plain: четыре']);
  });
});

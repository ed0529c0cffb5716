// Benchmark (not a test) of the island page in Chromium against the fake bridge: the share of
// wall time its main thread is busy while another chat streams `chat-token` at 500 per second
// (the island only runs that text through its status line).
import { inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { fakeBridgeScript } from '../e2e/fake-bridge';
import { launchBrowser } from '../e2e/harness';

const RUNS = 5;
const TOKENS = 5_000;
const TOKENS_PER_SECOND = 500;

const TEXT = 'Обычный абзац с **жирным** текстом,\n\n  кодом `x = 1` и списком:\n- пункт\n- ещё пункт\n';

async function busyRun(browser: Browser): Promise<number> {
  const context = await browser.newContext({ viewport: { width: 420, height: 64 } });
  const page = await context.newPage();
  const replies = {
    get_settings: { ok: { default_model: 'qwen3:8b', language: 'ru' } },
    quick_chat_id: { ok: 42 },
  };
  try {
    await page.addInitScript({ content: fakeBridgeScript(replies) });
    await page.goto(`${inject('pagesUrl')}/island.html`);
    await page.locator('.island .bar').waitFor();
    await page.waitForFunction(() => window.__fake.listenerCount('chat-token') === 1);
    await page.evaluate(() => window.__fake.fire('gen-status', { active: true, model: 'qwen3:8b' }));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
    const before = await taskSeconds();
    const wall = await page.evaluate(
      ([text, count, rate]) =>
        new Promise<number>((resolve) => {
          const start = performance.now();
          let sent = 0;
          // Tokens go out on the schedule of 500 a second, however the timer lags.
          const timer = setInterval(() => {
            const due = Math.min(count, Math.floor(((performance.now() - start) / 1000) * rate));
            for (; sent < due; sent++) {
              const at = (sent * 3) % text.length;
              window.__fake.fire('chat-token', { chat_id: 7, content: text.slice(at, at + 3), thinking: '' });
            }
            if (sent >= count) {
              clearInterval(timer);
              requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
            }
          }, 4);
        }),
      [TEXT, TOKENS, TOKENS_PER_SECOND] as const,
    );
    return (((await taskSeconds()) - before) * 1000) / wall;
  } finally {
    await context.close();
  }
}

it('island: another chat streaming at 500 tokens per second', async () => {
  const browser = await launchBrowser();
  const shares: number[] = [];
  try {
    for (let run = 0; run < RUNS; run++) shares.push(await busyRun(browser));
  } finally {
    await browser.close();
  }
  const median = [...shares].sort((a, b) => a - b)[Math.floor((shares.length - 1) / 2)];
  console.log(
    `island page, ${RUNS} runs of ${TOKENS} tokens: main thread busy median ${(median * 100).toFixed(1)} % ` +
      `(${shares.map((share) => (share * 100).toFixed(1)).join(', ')})`,
  );
});

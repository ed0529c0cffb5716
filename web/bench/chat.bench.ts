// Benchmark (not a test) of the chat screen in Chromium against the fake bridge:
// - 10,000 tokens of mixed Markdown streamed at 500 per second into the live bubble: the 95th
//   percentile of the frame intervals and the share of wall time the main thread was busy;
// - opening a chat of 2,000 stored messages: script time from the get_messages reply to the
//   first paint of its rows.
import { inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { fakeBridgeScript } from '../e2e/fake-bridge';
import { launchBrowser } from '../e2e/harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies, MESSAGES } from '../e2e/replies';

const RUNS = 5;
const TOKENS = 10_000;
const TOKENS_PER_SECOND = 500;
const REPLY_DELAY_MS = 3000;

const MARKDOWN = [
  '## Раздел\n\nОбычный абзац с **жирным**, *курсивом* и `кодом` внутри строки. ',
  '- пункт списка\n- ещё пункт с [ссылкой](https://example.org)\n\n',
  '| колонка | значение |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n',
  '```python\ndef f(x):\n    return x * 2\n```\n\n',
  '> цитата из документа\n\n1. первый\n2. второй\n\n',
].join('');

function tokens(): string[] {
  const out: string[] = [];
  for (let i = 0; out.length < TOKENS; i += 4) out.push(MARKDOWN.slice(i % MARKDOWN.length, (i % MARKDOWN.length) + 4) || ' ');
  return out;
}

function storedMessages(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    role: i % 2 ? 'assistant' : 'user',
    content: i % 2 ? `Ответ ${i}: **важно**\n\n- пункт\n- пункт\n\n\`\`\`js\nconst a = ${i};\n\`\`\`` : `Вопрос ${i}`,
    thinking: '',
    images: [],
    meta: i % 2 ? { model: 'qwen3:8b', tokens: 40, tps: 30.5 } : null,
    created_at: i,
  }));
}

async function chatPage(browser: Browser, messages: unknown, delay = 0): Promise<{ page: Page; close: () => Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  const page = await context.newPage();
  const replies = frameReplies({
    get_settings: { ok: { setup_done: true, system: 'manual', auto_route: false, default_model: 'qwen3:8b', ...BRANDED_SETTINGS } },
    ollama_list: { ok: BRANDED_MODELS },
    get_messages: { ok: messages, delay },
  });
  await page.addInitScript({ content: fakeBridgeScript(replies) });
  await page.goto(`${inject('pagesUrl')}/index.html`);
  await page.locator('.composer textarea').waitFor();
  return { page, close: () => context.close() };
}

const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) * p)];
const median = (values: number[]) => percentile(values, 0.5);

async function streamRun(browser: Browser): Promise<{ p95: number; busy: number }> {
  const { page, close } = await chatPage(browser, MESSAGES);
  try {
    await page.locator('.chat-item', { hasText: 'План релиза' }).click();
    await page.locator('.msg').first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
    const before = await taskSeconds();
    const result = await page.evaluate(
      ([pieces, rate]) =>
        new Promise<{ intervals: number[]; wall: number }>((resolve) => {
          const intervals: number[] = [];
          let last = performance.now();
          let running = true;
          const frame = (now: number) => {
            intervals.push(now - last);
            last = now;
            if (running) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          const start = performance.now();
          let sent = 0;
          // Tokens go out on the schedule of 500 a second, however the timer lags.
          const timer = setInterval(() => {
            const due = Math.min(pieces.length, Math.floor(((performance.now() - start) / 1000) * rate));
            for (; sent < due; sent++) window.__fake.fire('chat-token', { chat_id: 11, content: pieces[sent], thinking: '' });
            if (sent >= pieces.length) {
              clearInterval(timer);
              requestAnimationFrame(() =>
                requestAnimationFrame(() => {
                  running = false;
                  resolve({ intervals: intervals.slice(1), wall: performance.now() - start });
                }),
              );
            }
          }, 4);
        }),
      [tokens(), TOKENS_PER_SECOND] as const,
    );
    const busy = ((await taskSeconds()) - before) * 1000;
    return { p95: percentile(result.intervals, 0.95), busy: busy / result.wall };
  } finally {
    await close();
  }
}

async function openRun(browser: Browser): Promise<number> {
  // The reply waits long enough that the click's own work is over, on a busy machine too.
  const { page, close } = await chatPage(browser, storedMessages(2000), REPLY_DELAY_MS);
  try {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const scriptMs = async () =>
      ((await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration')?.value ?? 0) * 1000;
    await page.locator('.chat-item', { hasText: 'План релиза' }).click();
    await page.waitForTimeout(REPLY_DELAY_MS / 3);
    const before = await scriptMs();
    if (await page.locator('.msg').count()) throw new Error('the reply came before the measurement began');
    await page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const check = () => {
            if (document.querySelector('.msg')) requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
            else requestAnimationFrame(check);
          };
          check();
        }),
    );
    return (await scriptMs()) - before;
  } finally {
    await close();
  }
}

it('chat: streaming 10,000 tokens', async () => {
  const browser = await launchBrowser();
  try {
    const streams: { p95: number; busy: number }[] = [];
    for (let run = 0; run < RUNS; run++) streams.push(await streamRun(browser));
    console.log(
      `chat screen, ${RUNS} runs:\n  streaming: frame interval p95 median ${median(streams.map((s) => s.p95)).toFixed(1)} ms ` +
        `(${streams.map((s) => s.p95.toFixed(1)).join(', ')}), main thread busy median ` +
        `${(median(streams.map((s) => s.busy)) * 100).toFixed(0)} % (${streams.map((s) => (s.busy * 100).toFixed(0)).join(', ')})`,
    );
  } finally {
    await browser.close();
  }
});

it('chat: opening 2,000 messages', async () => {
  const browser = await launchBrowser();
  try {
    const opens: number[] = [];
    for (let run = 0; run < RUNS; run++) opens.push(await openRun(browser));
    console.log(`chat screen, ${RUNS} runs:\n  opening 2,000 messages: script median ${median(opens).toFixed(1)} ms (${opens.map((v) => v.toFixed(1)).join(', ')})`);
  } finally {
    await browser.close();
  }
});

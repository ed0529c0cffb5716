// Benchmark (not a test) of the code workspace in Chromium against the fake bridge:
// - opening a 2.9 MB JavaScript file (just below the back end's 3 MB read limit): script time
//   from the click on its tree row to the painted editor, its language included;
// - typing into that file: the latency of one keystroke, from the key event to the next frame,
//   and the main thread's work per keystroke (with the same time's idle work taken off), which a
//   busy machine distorts less than the latency.
import { inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { installFakeProject } from '../e2e/code-project';
import { fakeBridgeScript } from '../e2e/fake-bridge';
import { launchBrowser } from '../e2e/harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies } from '../e2e/replies';

const RUNS = 5;
const KEYSTROKES = 30;
const FILE_CHARS = 2_900_000;
const SETTLE_MS = 3000;

function bigSource(): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < FILE_CHARS; i++) {
    const line = `export function step${i}(a, b) { const c = a * ${i} + b; return c > 0 ? c : -c; }\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join('').slice(0, FILE_CHARS);
}

async function codePage(browser: Browser, source: string): Promise<{ page: Page; close: () => Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  const page = await context.newPage();
  const replies = frameReplies({
    get_settings: { ok: { setup_done: true, code_root: '/home/u/big', code_review: false, ...BRANDED_SETTINGS } },
    ollama_list: { ok: BRANDED_MODELS },
  });
  await page.addInitScript({ content: fakeBridgeScript(replies) });
  await page.addInitScript({ content: `(${installFakeProject.toString()})(${JSON.stringify({ 'big.js': source })});` });
  await page.goto(`${inject('pagesUrl')}/index.html`);
  await page.locator('.mode-switch button', { hasText: 'Код' }).click();
  await page.locator('.tree-item').first().waitFor();
  return { page, close: () => context.close() };
}

const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) * p)];
const median = (values: number[]) => percentile(values, 0.5);

interface Run {
  openMs: number;
  /** Key event to the next frame, per keystroke. */
  keys: number[];
  /** Main-thread work (script, style, layout, paint) per keystroke. */
  keyWorkMs: number;
}

async function openRun(browser: Browser, source: string): Promise<Run> {
  const { page, close } = await codePage(browser, source);
  try {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metricMs = async (name: string) =>
      ((await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
    const scriptMs = () => metricMs('ScriptDuration');
    await page.waitForTimeout(300);
    const before = await scriptMs();
    await page.locator('.tree-item', { hasText: 'big.js' }).click();
    // Painted, and highlighted once the language has come.
    await page.locator('.cm-content .cm-line span').first().waitFor();
    await page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    const openMs = (await scriptMs()) - before;

    // Typing starts once the language has parsed the file in the background.
    await page.waitForTimeout(SETTLE_MS);
    await page.locator('.cm-content').click();
    await page.evaluate(() => {
      const w = window as unknown as { __keys: number[] };
      w.__keys = [];
      document.addEventListener(
        'keydown',
        (event) => {
          const start = event.timeStamp;
          requestAnimationFrame(() => setTimeout(() => w.__keys.push(performance.now() - start)));
        },
        true,
      );
    });
    const idleBefore = await metricMs('TaskDuration');
    await page.waitForTimeout(KEYSTROKES * 60);
    const idleWork = (await metricMs('TaskDuration')) - idleBefore;
    const workBefore = await metricMs('TaskDuration');
    for (let i = 0; i < KEYSTROKES; i++) {
      await page.keyboard.press('x');
      await page.waitForTimeout(50);
    }
    await page.waitForTimeout(KEYSTROKES * 60 - KEYSTROKES * 50);
    const keyWorkMs = ((await metricMs('TaskDuration')) - workBefore - idleWork) / KEYSTROKES;
    const keys = await page.evaluate(() => (window as unknown as { __keys: number[] }).__keys);
    return { openMs, keys, keyWorkMs };
  } finally {
    await close();
  }
}

it('code workspace: opening a 2.9 MB file and typing into it', async () => {
  const browser = await launchBrowser();
  const source = bigSource();
  const opens: number[] = [];
  const keys: number[] = [];
  const keyWork: number[] = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const result = await openRun(browser, source);
      opens.push(result.openMs);
      keys.push(...result.keys);
      keyWork.push(result.keyWorkMs);
    }
  } finally {
    await browser.close();
  }
  console.log(
    `code workspace, ${RUNS} runs:\n` +
      `  opening ${(FILE_CHARS / 1e6).toFixed(1)} MB: script median ${median(opens).toFixed(1)} ms (${opens.map((v) => v.toFixed(1)).join(', ')})\n` +
      `  keystroke to next frame: median ${median(keys).toFixed(1)} ms, p95 ${percentile(keys, 0.95).toFixed(1)} ms (${keys.length} keys)\n` +
      `  main-thread work per keystroke: median ${median(keyWork).toFixed(1)} ms (${keyWork.map((v) => v.toFixed(1)).join(', ')})`,
  );
});

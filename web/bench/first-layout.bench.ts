// Benchmark (not a test): script time of the main window's first layout with a long sidebar,
// 2,000 chats in 50 projects and without one, in Chromium against the fake bridge. Prints the
// median and the spread of several cold loads.
import { inject, it } from 'vitest';
import { installFakeBridge } from '../e2e/fake-bridge';
import { launchBrowser } from '../e2e/harness';
import { bootReplies } from '../e2e/replies';

const CHATS = Number(process.env.BENCH_CHATS ?? 2000);
const PROJECTS = Number(process.env.BENCH_PROJECTS ?? 50);
const RUNS = 9;

function sidebarReplies() {
  const projects = Array.from({ length: PROJECTS }, (_, i) => ({
    id: i + 1,
    name: `Проект ${i + 1}`,
    system_prompt: '',
  }));
  // Every other chat belongs to a project, the rest have none.
  const chats = Array.from({ length: CHATS }, (_, i) => ({
    id: i + 1,
    project_id: i % 2 === 0 ? (i % PROJECTS) + 1 : null,
    agent_id: null,
    title: `Чат номер ${i + 1}: обсуждение длинного вопроса`,
    kind: 'chat',
    updated_at: 1_772_400_000_000 - i * 60_000,
  }));
  return bootReplies({ list_chats: { ok: chats }, list_projects: { ok: projects } });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it('first layout with 2,000 chats and 50 projects', async () => {
  const browser = await launchBrowser();
  const script: number[] = [];
  const layout: number[] = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
      const page = await context.newPage();
      await page.addInitScript({
        content: `(${installFakeBridge.toString()})(${JSON.stringify(sidebarReplies())});`,
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      await page.goto(`${inject('pagesUrl')}/index.html`);
      // The first layout is done once the list has lines and two frames have passed.
      await page.waitForFunction(() => document.querySelectorAll('.chat-list .chat-list-line').length > 0);
      await page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
      );
      const { metrics } = await cdp.send('Performance.getMetrics');
      const metric = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
      script.push(metric('ScriptDuration'));
      layout.push(metric('LayoutDuration') + metric('RecalcStyleDuration'));
      await context.close();
    }
  } finally {
    await browser.close();
  }
  const spread = (values: number[]) => `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}`;
  console.log(
    `first layout, ${CHATS} chats, ${PROJECTS} projects, ${RUNS} cold loads:\n` +
      `  script        median ${median(script).toFixed(1)} ms (${spread(script)})\n` +
      `  style+layout  median ${median(layout).toFixed(1)} ms (${spread(layout)})`,
  );
});

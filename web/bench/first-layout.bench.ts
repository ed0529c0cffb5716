// Benchmark (not a test): script time of the main window's first layout with a long sidebar,
// 2,000 chats in 50 projects and without one, in Chromium against the fake bridge, beside the same
// start with empty lists. Prints the median and the spread of several cold loads of each.
import { inject, it } from 'vitest';
import { fakeBridgeScript } from '../e2e/fake-bridge';
import { launchBrowser } from '../e2e/harness';
import { bootReplies } from '../e2e/replies';
import type { Browser } from 'playwright-core';

const RUNS = 15;

function sidebarReplies(chatCount: number, projectCount: number) {
  const projects = Array.from({ length: projectCount }, (_, i) => ({
    id: i + 1,
    name: `Проект ${i + 1}`,
    system_prompt: '',
  }));
  // Every other chat belongs to a project, the rest have none.
  const chats = Array.from({ length: chatCount }, (_, i) => ({
    id: i + 1,
    project_id: i % 2 === 0 && projectCount > 0 ? (i % projectCount) + 1 : null,
    agent_id: null,
    title: `Чат номер ${i + 1}: обсуждение длинного вопроса`,
    kind: 'chat',
    updated_at: 1_772_400_000_000 - i * 60_000,
  }));
  return bootReplies({ list_chats: { ok: chats }, list_projects: { ok: projects } });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Script milliseconds (Chromium's own count) from the page's start to its first layout. */
async function firstLayoutScriptMs(browser: Browser, chatCount: number, projectCount: number): Promise<number> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  try {
    const page = await context.newPage();
    await page.addInitScript({
      content: fakeBridgeScript(sidebarReplies(chatCount, projectCount)),
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.goto(`${inject('pagesUrl')}/index.html`);
    // The first layout is done once the list has lines and two frames have passed.
    await page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const check = () => {
            if (document.querySelector('.chat-list .chat-list-line')) {
              requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
            } else {
              requestAnimationFrame(check);
            }
          };
          check();
        }),
    );
    const { metrics } = await cdp.send('Performance.getMetrics');
    return (metrics.find((metric) => metric.name === 'ScriptDuration')?.value ?? 0) * 1000;
  } finally {
    await context.close();
  }
}

it('first layout with 2,000 chats and 50 projects', async () => {
  const browser = await launchBrowser();
  const cases = [
    { chats: 2000, projects: 50, script: [] as number[] },
    { chats: 0, projects: 0, script: [] as number[] },
  ];
  try {
    // The cases take turns, so a slow spell of the machine falls on both alike.
    for (let run = 0; run < RUNS; run++) {
      for (const one of cases) one.script.push(await firstLayoutScriptMs(browser, one.chats, one.projects));
    }
  } finally {
    await browser.close();
  }
  const report = cases.map(({ chats, projects, script }) => {
    const spread = `${Math.min(...script).toFixed(1)}–${Math.max(...script).toFixed(1)}`;
    return `  ${chats} chats, ${projects} projects: median ${median(script).toFixed(1)} ms (${spread})`;
  });
  console.log(`script time of the first layout, ${RUNS} cold loads each:\n${report.join('\n')}`);
});

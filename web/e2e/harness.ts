// Opens a built page in headless Chromium with the fake bridge installed before its scripts, and
// collects what went wrong inside the page.
import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Locator, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';
import { fakeBridgeScript, type FakeCall, type FakeEmit, type FakeReplies } from './fake-bridge';

const CHROMIUM = '/usr/bin/chromium';
const SCREENSHOTS = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');

/** A fixed start for the page clock, so timer-driven behaviour is exact. */
export const START_TIME = new Date('2026-03-02T09:00:00Z').getTime();

/** `chromiumArgs`: flags a test file adds, such as a fake microphone or camera. */
export function launchBrowser(chromiumArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...chromiumArgs,
    ],
    // No sound server, whatever the machine runs: with one, the first sound a page plays can stall
    // the fake microphone for a second, and the screen tests would hear differently per machine.
    env: { ...process.env, PULSE_SERVER: 'unix:/nonexistent/native' },
  });
}

export interface OpenedPage {
  page: Page;
  /** Page errors, console errors and Content-Security-Policy violations seen so far. */
  problems: string[];
  /** The path of every request the page has made so far, in order. */
  requests: string[];
  calls(): Promise<FakeCall[]>;
  names(): Promise<string[]>;
  emitted(): Promise<FakeEmit[]>;
  fire(event: string, payload?: unknown): Promise<void>;
  listenerCount(event: string): Promise<number>;
  screenshot(name: string): Promise<void>;
  close(): Promise<void>;
}

function reportViolations() {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`CSP violation: ${event.violatedDirective} ${event.blockedURI}`);
  });
}

/** Opens `file` (index.html, island.html, overlay.html) with a paused page clock. `initScript`
 * runs before the page's own scripts, after the fake bridge; `deviceScaleFactor` is the display's
 * scaling (1.5 for 150 %). */
export async function openPage(
  browser: Browser,
  file: string,
  replies: FakeReplies,
  viewport = { width: 1200, height: 760 },
  initScript = '',
  deviceScaleFactor = 1,
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  // The same generous ceiling for every wait the page's locators make.
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  const problems: string[] = [];
  const requests: string[] = [];
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // Failed loads are reported by URL below; the console's copy of them names none.
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (response.status() >= 400 && url.pathname !== '/favicon.ico') {
      problems.push(`HTTP ${response.status()}: ${url.pathname}`);
    }
  });
  // The installed clock runs with real time until paused; a minute's head start keeps the pause
  // in its future however slow the machine is. No page exists yet, so no timer fires on the way.
  await page.clock.install({ time: START_TIME - 60_000 });
  await page.clock.pauseAt(START_TIME);
  await page.addInitScript({ content: `(${reportViolations.toString()})();` });
  await page.addInitScript({
    content: fakeBridgeScript(replies),
  });
  if (initScript) await page.addInitScript({ content: initScript });
  await page.goto(`${inject('pagesUrl')}/${file}`);

  return {
    page,
    problems,
    requests,
    calls: () => page.evaluate(() => window.__fake.calls),
    names: () => page.evaluate(() => window.__fake.calls.map((call) => call.name)),
    emitted: () => page.evaluate(() => window.__fake.emitted),
    fire: (event, payload) =>
      page.evaluate(([e, p]) => window.__fake.fire(e as string, p), [event, payload] as const),
    listenerCount: (event) => page.evaluate((e) => window.__fake.listenerCount(e), event),
    async screenshot(name) {
      mkdirSync(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: resolve(SCREENSHOTS, `${name}.png`), animations: 'disabled' });
    },
    close: () => context.close(),
  };
}

type Viewport = { width: number; height: number };

// One browser for a screen-test file, and the page each test opens closed after it; console
// problems of that page fail the test. The file may add Chromium flags and a script that runs in
// each page before the page's own.
export function usePageSession(
  chromiumArgs: string[] = [],
  initScript = '',
): (file: string, replies: FakeReplies, viewport?: Viewport, deviceScaleFactor?: number) => Promise<OpenedPage> {
  let browser: Browser;
  let current: OpenedPage | null = null;
  beforeAll(async () => {
    browser = await launchBrowser(chromiumArgs);
  });
  afterAll(async () => {
    await browser.close();
  });
  afterEach(async () => {
    const problems = current?.problems ?? [];
    await current?.close();
    current = null;
    expect(problems).toEqual([]);
  });
  return async (file, replies, viewport, deviceScaleFactor) => {
    current = await openPage(browser, file, replies, viewport, initScript, deviceScaleFactor);
    return current;
  };
}

/** Picks a row of the page's drawn drop-down `trigger`: by its value, or by its shown text. */
export async function choose(trigger: Locator, wanted: string | { label: string }) {
  await trigger.click();
  const rows = trigger.page().locator('.select-list [role=option]');
  const row = typeof wanted === 'string' ? rows.locator(`xpath=self::*[@data-value="${wanted}"]`) : rows.filter({ hasText: wanted.label });
  await row.first().click();
  await expect.poll(() => trigger.page().locator('.select-list').count()).toBe(0);
}

/** The value a drawn drop-down shows as chosen. */
export const chosenValue = (trigger: Locator) => trigger.getAttribute('data-value');

/** The rows of a drawn drop-down, read from its opened list, which is closed again. */
export async function optionsOf(trigger: Locator): Promise<{ value: string; text: string }[]> {
  const page = trigger.page();
  await trigger.click();
  const rows = await page
    .locator('.select-list [role=option]')
    .evaluateAll((list) => list.map((row) => ({ value: (row as HTMLElement).dataset.value ?? '', text: (row as HTMLElement).innerText })));
  await page.keyboard.press('Escape');
  await expect.poll(() => page.locator('.select-list').count()).toBe(0);
  return rows;
}

export const optionTexts = async (trigger: Locator) => (await optionsOf(trigger)).map((row) => row.text);

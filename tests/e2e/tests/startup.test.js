import assert from 'node:assert/strict';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Session, headless, newHome, prepareSettings, runProgram, sessionEnv, waitFor } from '../lib/session.js';

describe('first start', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('creates the data folder, its images folder and the database', () => {
    assert.ok(statSync(session.dataFolder).isDirectory());
    assert.ok(statSync(join(session.dataFolder, 'images')).isDirectory());
    assert.ok(statSync(join(session.dataFolder, 'norvala.db')).isFile());
  });

  test('every page loads with a clean console', async () => {
    for (const label of ['main', 'island', 'overlay']) {
      const driver = await session.in(label);
      assert.equal(await driver.executeScript('return document.readyState'), 'complete');
      // The engine complains about a preload that went unused only seconds after the load event;
      // a page that preloads nothing has nothing for it to complain about.
      assert.equal(await driver.executeScript('return document.querySelectorAll(\'link[rel="preload"], link[rel="modulepreload"]\').length'), 0);
    }
    // A late failure would come from the work the pages do after their load event: it is read
    // once that work is done. The island has read the settings when their theme is on its root.
    const island = await session.in('island');
    await waitFor('the island to read the settings', () => island.executeScript('return document.documentElement.hasAttribute("data-theme")'));
    // The main window marks the end of its start, after the Markdown renderer's warm-up.
    const main = await session.in('main');
    await waitFor('the main window to end its start', () =>
      main.executeScript('return performance.getEntriesByName("main-window-started", "mark").length > 0'));
    const console = session.log('stdout.log') + session.log('stderr.log');
    assert.doesNotMatch(console, /CONSOLE/, console);
  });

  test('a second start hands over to the first, which shows and focuses main', async () => {
    const minimized = await session.run('main', 'await norvala.window.minimize(); return true;');
    assert.deepEqual(minimized, { ok: true });
    const driver = await session.in('main');
    await waitFor('main to be minimised', () => driver.executeScript('return document.visibilityState === "hidden"'));

    const second = runProgram(session.home);
    assert.equal(second.status, 0, second.stderr);
    await waitFor('main to come back', () => driver.executeScript('return document.visibilityState === "visible"'));
    assert.equal(runProgram(session.home).status, 0);
  });
});

test('a data folder that cannot be created ends the start with the set-up error', () => {
  const home = newHome();
  const dataHome = sessionEnv(home).XDG_DATA_HOME;
  mkdirSync(dataHome, { recursive: true });
  // Tests run as root, so a file where the folder belongs is what makes creating it fail.
  writeFileSync(join(dataHome, 'app.norvala.desktop'), 'not a folder');
  mkdirSync(sessionEnv(home).XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });

  const start = runProgram(home);
  assert.equal(start.status, 1);
  assert.match(start.stderr, /^Failed to setup app: error encountered during setup hook: .+/m);
  assert.ok(!existsSync(join(dataHome, 'app.norvala.desktop', 'norvala.db')));
});

test('settings stored beforehand through the headless host are what the pages read', { skip: !existsSync(headless) && 'no norvala-headless in this build' }, async () => {
  const home = newHome();
  prepareSettings(home, { language: 'en', setup_done: true, ollama_url: 'http://127.0.0.1:9' });
  const session = await Session.start({ home });
  try {
    const stored = await session.run('main', 'return await norvala.invoke("get_settings", {});');
    assert.equal(stored.ok.language, 'en');
    assert.equal(stored.ok.ollama_url, 'http://127.0.0.1:9');
  } finally {
    await session.stop();
  }
});

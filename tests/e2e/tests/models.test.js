import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startFakeModelServer } from '../lib/desktop.js';
import { Session, newHome, prepareSettings, waitFor } from '../lib/session.js';

// The Models screen in WebKitGTK against the fake model server: opening it raises no page error,
// and a family card downloads its model, shows the progress and makes it the default on request.
describe('the Models screen in the real program', () => {
  let session;
  let server;
  let serverUrl;
  before(async () => {
    const home = newHome();
    const script = join(home, 'model-server.json');
    // Downloads stop half-way until the test has seen their progress: the fake sends its lines
    // faster than the page draws them.
    // The loaded model gives the screen's first /api/ps answer a row of its own to draw.
    writeFileSync(script, JSON.stringify({
      models: [{ name: 'qwen3:8b' }],
      ps: { models: [{ name: 'qwen3:8b', model: 'qwen3:8b', size: 5_000_000_000, size_vram: 5_000_000_000 }] },
      hold_pulls: true,
    }));
    const started = await startFakeModelServer(script);
    server = started.server;
    serverUrl = started.url;
    prepareSettings(home, { ollama_url: started.url, default_model: 'qwen3:8b', allow_internet: true, setup_done: true });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });

  const pulse = '.family-card[data-family="pulse"]';

  // The cards sit far down a scrolling view; a click needs its button in sight.
  const press = async (driver, selector) => {
    const button = await driver.findElement(By.css(selector));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', button);
    await button.click();
  };

  test('opening the screen from the sidebar fires no error and shows no error toast', async () => {
    const main = await session.in('main');
    await waitFor('the sidebar', async () => (await main.findElements(By.css('.nav-item'))).length > 0, 15000);
    await main.executeScript(`
      window.__problems = [];
      window.addEventListener('error', (event) => window.__problems.push('error: ' + event.message));
      window.addEventListener('unhandledrejection', (event) => window.__problems.push('rejection: ' + String(event.reason)));`);
    const items = await main.findElements(By.css('.nav-item'));
    let opened = false;
    for (const item of items) {
      if ((await item.getText()).trim() === 'Модели') {
        await item.click();
        opened = true;
        break;
      }
    }
    assert.ok(opened, 'no sidebar item "Модели"');
    await waitFor('the Models screen', async () => (await main.findElements(By.css('.models-screen'))).length === 1);
    await waitFor('the family cards', async () => (await main.findElements(By.css(pulse))).length === 1);
    // The screen's first requests are answered and their answers drawn: the hardware row comes
    // with the hardware answer, the loaded model's row with the model server's. The speech and
    // image engine states are answered on the program's main thread, in the order asked: once the
    // same two questions asked after the screen's are answered, so are the screen's.
    await waitFor('the hardware row', async () => (await main.findElements(By.css('.hardware-row'))).length === 1);
    await waitFor('the loaded model', async () => (await main.findElements(By.css('.loaded-model[data-name="qwen3:8b"]'))).length === 1);
    assert.ok((await session.run('main', `await norvala.invoke('stt_status', {});
      await norvala.invoke('render_status', {});
      return true;`)).ok);
    assert.deepEqual(await main.executeScript('return window.__problems'), []);
    assert.equal((await main.findElements(By.css('.toast.error'))).length, 0);
  });

  test('a family card downloads its model with progress, ends installed, and "Использовать" makes it the default', async () => {
    const main = await session.in('main');
    await waitFor('the download button', async () => {
      const buttons = await main.findElements(By.css(`${pulse} .download-model`));
      return buttons.length === 1 && (await buttons[0].isEnabled());
    });
    await press(main, `${pulse} .download-model`);
    const progress = await waitFor('the progress with byte counts', () =>
      main.executeScript(`const line = document.querySelector('${pulse} .pull-status')?.textContent ?? '';
        return line.includes(' / ') ? line : null;`), 15000);
    assert.match(progress, /^pulling [0-9a-f]{12} · .+ \/ .+$/);
    assert.equal((await fetch(`${serverUrl}/fake/open-pulls`, { method: 'POST' })).status, 200);
    await waitFor('the card installed', async () =>
      (await main.findElement(By.css(`${pulse} .installed-badge`)).getText()).startsWith('✓'), 15000);
    assert.equal((await main.findElements(By.css(`${pulse} .pull-status`))).length, 0);

    await waitFor('the use button', async () => (await main.findElements(By.css(`${pulse} .use-model`))).length === 1);
    await press(main, `${pulse} .use-model`);
    await waitFor('the default badge', async () => (await main.findElements(By.css(`${pulse} .default-badge`))).length === 1);
    const stored = await session.run('main', `return (await norvala.invoke('get_settings', {})).default_model;`);
    assert.match(String(stored.ok), /^(norvala-pulse:1\.0|qwen3:4b)$/);
    assert.equal((await main.findElements(By.css('.toast.error'))).length, 0);
  });
});

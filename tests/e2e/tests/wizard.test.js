import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { Session, newHome, pickInSelect, prepareSettings, waitFor } from '../lib/session.js';

// A first start: the main window shows the wizard; its language reaches the island through
// `settings-changed` across the web views, and Start brings the normal layout.
describe('the first-run wizard in the real program', () => {
  let session;
  before(async () => {
    const home = newHome();
    // Nothing answers on the discard port, so no model server of the machine takes part.
    prepareSettings(home, { setup_done: false, ollama_url: 'http://127.0.0.1:9' });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
  });

  const lang = async (label) => (await session.in(label)).executeScript('return document.documentElement.lang');

  test('the language chosen in the wizard switches the main window and the island', async () => {
    const main = await session.in('main');
    const heading = await waitFor('the wizard', async () => {
      const found = await main.findElements(By.css('.setup-wizard h1'));
      return found.length > 0 ? found[0].getText() : null;
    }, 15000);
    assert.equal(heading, 'Добро пожаловать в Norvala');
    assert.equal(await lang('island'), 'ru');

    // Reading the island's language switched the driver to the island's window.
    await pickInSelect(await session.in('main'), '.wizard-language', 'en');
    await waitFor('the main window in English', async () =>
      (await (await session.in('main')).executeScript('return document.querySelector(".setup-wizard h1")?.textContent')) === 'Welcome to Norvala');
    assert.equal(await lang('main'), 'en');
    await waitFor('the island in English', async () => (await lang('island')) === 'en');
  });

  test('Start shows the normal layout', async () => {
    const main = await session.in('main');
    for (let step = 0; step < 5; step += 1) {
      const next = await waitFor('an enabled Next', async () => {
        const button = await main.findElement(By.css('.wizard-nav .next'));
        return (await button.isEnabled()) ? button : null;
      });
      await next.click();
    }
    await main.findElement(By.css('.wizard-nav .start')).click();
    await waitFor('the sidebar', async () => (await main.findElements(By.css('.sidebar'))).length === 1);
    assert.equal((await main.findElements(By.css('.setup-wizard'))).length, 0);
  });
});

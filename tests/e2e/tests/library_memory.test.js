import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { Session, clickShown, newHome, prepareSettings, waitFor } from '../lib/session.js';

// What the user adds on the Memory and Library screens lives in the real store: a second start on
// the same HOME shows it again.
describe('memory facts and prompts across a restart', () => {
  const home = newHome();
  // Nothing answers on the discard port, so no model server of the machine takes part.
  prepareSettings(home, { setup_done: true, ollama_url: 'http://127.0.0.1:9' });
  let session = null;
  after(async () => {
    await session?.stop();
  });

  async function openView(label) {
    const main = await session.in('main');
    await clickShown(main, '.nav-item', label);
    return main;
  }

  const texts = async (driver, selector) => Promise.all((await driver.findElements(By.css(selector))).map((e) => e.getText()));

  // The prompt's questions come one after another in the one modal; each is told by its title.
  async function answerModal(main, title, selector, text) {
    await waitFor(`the question ${title}`, async () => {
      const headings = await main.findElements(By.css('.modal h3'));
      return headings.length > 0 && (await headings[0].getText()) === title;
    });
    await main.findElement(By.css(`.modal ${selector}`)).sendKeys(text);
    await main.findElement(By.css('.modal .actions .btn.primary')).click();
  }

  async function stopAndWait() {
    await session.stop();
    session = null;
    await waitFor('the program to end', () => {
      try {
        return readFileSync(join(home, 'exit-code'), 'utf8').trim() !== '';
      } catch {
        return false;
      }
    }, 15000);
  }

  test('a fact and a prompt are stored through the screens', async () => {
    session = await Session.start({ home });
    const memory = await openView('Память');
    const input = await waitFor('the fact field', async () => (await memory.findElements(By.css('.fact-input')))[0]);
    await input.sendKeys('  Я пишу на C++  ', Key.ENTER);
    await waitFor('the stored fact', async () => (await texts(memory, '.fact-content')).includes('Я пишу на C++'));

    const library = await openView('Промпты и агенты');
    await (await waitFor('the new prompt card', async () => (await library.findElements(By.css('.new-prompt')))[0])).click();
    await answerModal(library, 'Название', 'input', 'Ревью кода');
    await answerModal(library, 'Текст промпта', 'textarea', 'Проверь этот код');
    await answerModal(library, 'Категория', 'input', 'Код');
    await waitFor('the saved prompt', async () => (await texts(library, '.prompt-title')).includes('Ревью кода'));
    await stopAndWait();
  });

  test('both are there after the program starts again on the same HOME', async () => {
    // A first test that failed half-way left its program running; a second start on the same
    // HOME would only bring that one forward.
    if (session) await stopAndWait();
    rmSync(join(home, 'exit-code'), { force: true });
    session = await Session.start({ home });
    const memory = await openView('Память');
    const facts = await waitFor('the facts', async () => {
      const found = await texts(memory, '.fact-content');
      return found.length > 0 ? found : null;
    }, 15000);
    assert.deepEqual(facts, ['Я пишу на C++']);

    const library = await openView('Промпты и агенты');
    const card = await waitFor('the stored prompt', async () => {
      for (const candidate of await library.findElements(By.css('.prompt-card'))) {
        if ((await candidate.findElement(By.css('.prompt-title')).getText()) === 'Ревью кода') return candidate;
      }
      return null;
    }, 15000);
    assert.equal(await card.findElement(By.css('.prompt-category')).getText(), 'Код');
    // The content box is cut at a fixed height, which the driver's visible text does not always see into.
    const content = await library.executeScript('return arguments[0].textContent', await card.findElement(By.css('.prompt-content')));
    assert.equal(content, 'Проверь этот код');
  });
});

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startFakeModelServer } from '../lib/desktop.js';
import { Session, clickShown, newHome, pickInDialog, prepareSettings, textsOf, waitFor } from '../lib/session.js';

// Twenty paragraphs of about 900 characters each: more pieces than one batch of embeddings, so
// the indexing reports its progress more than once. One paragraph alone, long enough to fill a
// piece by itself, speaks of the lighthouse (the fake server's embedding counts words).
function notesText() {
  const paragraphs = [];
  for (let index = 0; index < 20; index += 1) {
    const sentences = [];
    while (sentences.join(' ').length < 860) sentences.push(`Тема ${index} пункт ${sentences.length} запись${index}x${sentences.length}.`);
    paragraphs.push(sentences.join(' '));
  }
  paragraphs[7] = 'Маяк Кильдин светит над причалом. '.repeat(60).trim();
  return paragraphs.join('\n\n') + '\n';
}

// The knowledge base in the real program, with the fake model server answering embeddings: a
// text file added through the file dialog, its indexing progress, a search that finds it, and
// its removal.
describe('the knowledge base screen in the real program', () => {
  let session;
  let server;
  let notes;
  before(async () => {
    const home = newHome();
    notes = join(home, 'notes.txt');
    writeFileSync(notes, notesText());
    const script = join(home, 'model-server.json');
    writeFileSync(
      script,
      JSON.stringify({ models: [{ name: 'bge-m3:latest', capabilities: ['embedding'] }, { name: 'qwen3:8b' }] }),
    );
    const started = await startFakeModelServer(script);
    server = started.server;
    prepareSettings(home, { setup_done: true, ollama_url: started.url, embed_model: 'bge-m3' });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });


  test('a text file is added with progress, found by a search and removed', async () => {
    const main = await session.in('main');
    await clickShown(main, '.nav-item', 'База знаний');
    // The button waits for the server's model list, which holds the embedding model.
    const add = await waitFor('the add button enabled', async () => {
      const found = await main.findElements(By.css('.kb-add'));
      return found.length > 0 && (await found[0].isEnabled()) ? found[0] : null;
    }, 15000);
    assert.deepEqual(await textsOf(main, '.embed-card'), []);

    await session.run('main', `
      window.__progress = [];
      await norvala.listen('kb-progress', (payload) => window.__progress.push(payload));
      // Toasts leave after a few seconds; each one shown is kept here.
      window.__toasts = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) if (node.classList?.contains('toast')) window.__toasts.push(node.textContent);
        }
      }).observe(document.body, { childList: true, subtree: true });
      return true;`);
    await add.click();
    await pickInDialog(notes);

    const toast = await waitFor('the added toast', async () => {
      const shown = await main.executeScript('return window.__toasts');
      return shown.find((text) => text.startsWith('Добавлено фрагментов: '));
    }, 20000);
    const chunks = Number(toast.slice('Добавлено фрагментов: '.length));
    assert.ok(chunks > 16, `${chunks} pieces`);
    await waitFor('the source in the list', async () => (await textsOf(main, '.kb-path')).includes(notes), 10000);
    assert.deepEqual(await textsOf(main, '.kb-chunks'), [String(chunks)]);

    const progress = await main.executeScript('return window.__progress');
    assert.deepEqual(
      progress.map(({ file, done, total }) => ({ file, done, total })),
      [
        { file: notes, done: 16, total: chunks },
        { file: notes, done: chunks, total: chunks },
      ],
    );

    await main.findElement(By.css('.kb-query')).sendKeys('Маяк Кильдин светит над причалом', Key.ENTER);
    const hits = await waitFor('the hits', async () => {
      const lines = await textsOf(main, '.kb-hit-line');
      return lines.length > 0 ? lines : null;
    }, 10000);
    // A piece of the lighthouse paragraph alone has the query's very words.
    assert.equal(hits[0], 'notes.txt · 100%');
    const [best] = await textsOf(main, '.kb-hit-text');
    assert.match(best, /Маяк Кильдин светит над причалом/);

    await main.findElement(By.css('.kb-remove')).click();
    await waitFor('the empty list', async () => (await textsOf(main, '.knowledge-screen .empty')).includes('База знаний пуста'), 10000);
    const afterRemoval = await session.run('main', 'return norvala.invoke("kb_search", { query: "Маяк Кильдин светит над причалом" });');
    assert.deepEqual(afterRemoval, { ok: [] });
  });
});

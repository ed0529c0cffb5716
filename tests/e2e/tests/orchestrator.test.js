import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { FakeModelServer } from '../lib/model_server.js';
import { Session, newHome, prepareSettings, waitFor } from '../lib/session.js';

// A greeting to the core system: no planner, the instant preset, the answer in the chat, and
// afterwards only the brain stays loaded on the model server.
describe('a chat message through the orchestrator in the real program', () => {
  let session;
  let server;
  before(async () => {
    server = new FakeModelServer({
      models: ['qwen3:8b', 'norvala-core:1.0'],
      loaded: ['norvala-core:1.0', 'llama3:8b', 'qwen3-vl:8b'],
      answer: 'Привет! Чем помочь?',
    });
    const url = await server.start();
    const home = newHome();
    prepareSettings(home, {
      setup_done: true,
      ollama_url: url,
      system: 'core',
      intel_mode: 'auto',
      brand_rev: 2,
      brand_bases: { core: 'qwen3:8b' },
    });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });

  test('core answers «привет» in the instant preset and unloads every other model', async () => {
    const main = await session.in('main');
    const box = await waitFor('the composer', async () => {
      const found = await main.findElements(By.css('.composer textarea'));
      return found.length > 0 ? found[0] : null;
    }, 15000);
    await waitFor('the model server seen running', async () => (await main.findElements(By.css('.messages .notice'))).length === 0, 15000);
    await box.sendKeys('привет');
    await main.findElement(By.css('.send-btn')).click();

    await waitFor('the stored answer', async () => {
      const answers = await main.findElements(By.css('.msg.assistant:not(.live)'));
      for (const answer of answers) if ((await answer.getText()).includes('Привет! Чем помочь?')) return true;
      return false;
    }, 20000);

    const [chat] = server.bodies('/api/chat');
    assert.equal(chat.model, 'norvala-core:1.0');
    assert.equal(chat.keep_alive, '1m');
    assert.equal(chat.options.num_ctx, 4096);
    assert.equal(chat.options.num_predict, 512);
    assert.equal(chat.options.temperature, 0.6);
    assert.equal('tools' in chat, false);
    assert.equal(chat.messages.at(-1).content, 'привет');
    await waitFor('the other models unloaded', () => server.loaded.length === 1, 10000);
    assert.deepEqual(server.loaded, ['norvala-core:1.0']);
  });
});

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { FakeModelServer } from '../lib/model_server.js';
import { Session, findShown, newHome, prepareSettings, waitFor } from '../lib/session.js';

// The program set up with a branded core model on the fake model server, in `system` and `intelMode`.
async function startProgram(server, system, intelMode) {
  const url = await server.start();
  const home = newHome();
  prepareSettings(home, {
    setup_done: true,
    ollama_url: url,
    system,
    intel_mode: intelMode,
    brand_rev: 2,
    brand_bases: { core: 'qwen3:8b' },
  });
  return Session.start({ home });
}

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
    session = await startProgram(server, 'core', 'auto');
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

    await findShown(main, '.msg.assistant:not(.live)', 'Привет! Чем помочь?', 20000);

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

// A request for the fusion system with a planner reply: the planner's JSON plan through `ai_json`,
// its logic step through `ai_complete`, then the answer with the step's result, and the stored
// pipeline of the run under the answer.
describe('a fusion run with a planner reply in the real program', () => {
  const question = 'Реши задачу пошагово: сколько будет 17 умножить на 23?';
  const plan = {
    intent: 'вычисление',
    steps: [{ module: 'logic', task: 'Вычисли 17 × 23' }, { module: 'nonsense', task: 'rm -rf /' }, { module: 'answer' }],
  };
  const systemOf = (body) => body?.messages?.find((message) => message.role === 'system')?.content ?? '';
  let session;
  let server;
  before(async () => {
    server = new FakeModelServer({
      models: ['qwen3:8b', 'norvala-core:1.0'],
      loaded: ['norvala-core:1.0'],
      answer: (body) => {
        if (systemOf(body).startsWith('Ты планировщик Norvala')) return JSON.stringify(plan);
        if (systemOf(body).startsWith('Ты Norvala Logic')) return '17 × 23 = 391. Итог: 391.';
        return 'Получается 391.';
      },
    });
    session = await startProgram(server, 'fusion', 'balanced');
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });

  test('the planner plans a logic step, its result reaches the answer, and the chat shows the run', async () => {
    const main = await session.in('main');
    const box = await waitFor('the composer', async () => (await main.findElements(By.css('.composer textarea')))[0], 15000);
    await waitFor('the model server seen running', async () => (await main.findElements(By.css('.messages .notice'))).length === 0, 15000);
    await box.sendKeys(question);
    await main.findElement(By.css('.send-btn')).click();

    const answer = await findShown(main, '.msg.assistant:not(.live)', 'Получается 391.', 20000);

    const chats = server.bodies('/api/chat');
    const planner = chats.find((body) => systemOf(body).startsWith('Ты планировщик Norvala'));
    assert.ok(planner, 'the planner was asked');
    assert.equal(planner.model, 'norvala-core:1.0');
    assert.equal(planner.format, 'json');
    assert.equal(planner.stream, false);
    assert.equal(planner.messages.at(-1).content, `Запрос пользователя: ${question}\nПрикреплены изображения: нет`);
    const logic = chats.find((body) => systemOf(body).startsWith('Ты Norvala Logic'));
    assert.ok(logic, 'the logic step was asked');
    assert.match(logic.messages.at(-1).content, /^Вычисли 17 × 23/);
    // The answer request is the last one; it carries the logic step's result for the model.
    const final = chats.at(-1);
    assert.equal(final.model, 'norvala-core:1.0');
    assert.equal(final.keep_alive, '5m');
    const sent = final.messages.at(-1).content;
    assert.ok(sent.startsWith(question + '\n\n[Результаты модулей Norvala'), sent);
    assert.match(sent, /\[Norvala Logic\]\n17 × 23 = 391\. Итог: 391\./);
    // Planner, logic step and answer: the module the plan named but no one knows is not asked.
    assert.equal(chats.length, 3);

    const chips = await answer.findElements(By.css('.pipeline .chip'));
    const labels = await Promise.all(chips.map((chip) => chip.getText()));
    assert.equal(labels[0].trim(), 'Razuru · balanced');
    assert.deepEqual(labels.slice(1, 3).map((label) => label.trim()), ['Планировщик', 'Logic']);
    // The record is taken as the answer request goes out, so its answer step reads running.
    assert.equal(labels[3].trim(), 'Core — ответ …');
    assert.equal(labels.length, 4);
  });
});

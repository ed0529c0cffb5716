import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startFakeModelServer } from '../lib/desktop.js';
import { Session, newHome, prepareSettings, textsOf, waitFor, x11 } from '../lib/session.js';

// A model the catalog does not know, chosen by hand, so the answer comes straight from it.
const model = 'llama3.2:1b';
// The first answer comes a word at a time with pauses, slow enough to watch and to stop.
const slowWords = Array.from({ length: 60 }, (_, index) => `слово${index} `);
const codeAnswer = ['Вот код:\n\n', '```python\n', "print('привет')\n", '```\n'];

// A chat in WebKitGTK against the fake model server program: the answer streams in, Stop keeps
// what came and marks it stopped, Regenerate replaces the exchange, and a code block's Copy
// reaches the X11 clipboard.
describe('a chat in the real program', () => {
  let session;
  let server;
  before(async () => {
    const home = newHome();
    const script = join(home, 'model-server.json');
    writeFileSync(
      script,
      JSON.stringify({
        models: [{ name: model }],
        chat: [
          { content: slowWords, pause_ms: 250 },
          { content: codeAnswer, pause_ms: 100 },
        ],
      }),
    );
    const started = await startFakeModelServer(script);
    server = started.server;
    prepareSettings(home, {
      ollama_url: started.url,
      system: 'manual',
      auto_route: false,
      default_model: model,
      setup_done: true,
    });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });


  test('a question typed and sent streams its answer in, and Stop keeps it marked "остановлено"', async () => {
    const main = await session.in('main');
    // The chosen model shows once the settings and the server's models are in.
    await waitFor('the chosen model', async () => (await textsOf(main, '.active-model')).some((name) => name.includes(model)), 15000);
    const box = await main.findElement(By.css('.composer textarea'));
    await box.sendKeys('Расскажи что-нибудь');
    await waitFor('the send button', async () => main.findElement(By.css('.send-btn')).isEnabled());
    await main.findElement(By.css('.send-btn')).click();
    await waitFor('the question in the chat', async () => (await textsOf(main, '.msg.user .bubble')).includes('Расскажи что-нибудь'));

    await main.executeScript(`
      window.__seen = [];
      new MutationObserver(() => {
        const live = document.querySelector('.msg.live .bubble');
        const text = live ? live.textContent : '';
        if (text && window.__seen.at(-1) !== text) window.__seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await waitFor('a few words streamed in', async () => (await main.executeScript('return window.__seen.length')) >= 3, 15000);
    const seen = await main.executeScript('return window.__seen');
    const words = (text) => text.match(/слово\d+/g) ?? [];
    for (let index = 1; index < seen.length; index += 1) {
      assert.ok(words(seen[index]).length >= words(seen[index - 1]).length, `the answer shrank: ${JSON.stringify(seen)}`);
    }
    assert.ok(words(seen.at(-1)).length > words(seen[0]).length, `the answer did not grow: ${JSON.stringify(seen)}`);

    await main.findElement(By.css('.send-btn.stop')).click();
    await waitFor('the stopped mark', async () => (await textsOf(main, '.msg .meta-text')).some((line) => line.includes('остановлено')), 15000);
    await waitFor('the live bubble to go', async () => (await textsOf(main, '.msg.live')).length === 0);
    const [meta] = await textsOf(main, '.msg.assistant .meta-text');
    // A stopped stream never reaches the final line with the counts.
    assert.equal(meta, `${model} · остановлено`);

    const [kept] = await textsOf(main, '.msg.assistant .bubble');
    const keptWords = words(kept);
    assert.ok(keptWords.length > 0 && keptWords.length < slowWords.length, kept);
    assert.deepEqual(keptWords, slowWords.slice(0, keptWords.length).map((word) => word.trim()));
  });

  test('Regenerate replaces the stopped exchange with a new answer to the same question', async () => {
    const main = await session.in('main');
    await main.findElement(By.css('.msg.assistant .regenerate')).click();
    await waitFor('the new answer', async () => (await textsOf(main, '.msg.assistant:not(.live) .codeblock')).length === 1, 15000);
    await waitFor('the live bubble to go', async () => (await textsOf(main, '.msg.live')).length === 0);

    assert.deepEqual(await textsOf(main, '.msg.user .bubble'), ['Расскажи что-нибудь']);
    const answers = await textsOf(main, '.msg.assistant .bubble');
    assert.equal(answers.length, 1, JSON.stringify(answers));
    assert.doesNotMatch(answers[0], /слово/);
    assert.doesNotMatch((await textsOf(main, '.msg.assistant .meta-text'))[0], /остановлено/);

    const listed = await session.run('main', `return await norvala.invoke('list_chats', { query: null });`);
    const chats = listed.ok.filter((chat) => chat.kind === 'chat');
    assert.equal(chats.length, 1, JSON.stringify(listed));
    const stored = await session.run('main', `return await norvala.invoke('get_messages', { chatId: args.id });`, { id: chats[0].id });
    assert.deepEqual(
      stored.ok.map((message) => [message.role, message.content]),
      [
        ['user', 'Расскажи что-нибудь'],
        ['assistant', codeAnswer.join('')],
      ],
    );
  });

  test("a code block's Copy puts its text on the X11 clipboard", async () => {
    const main = await session.in('main');
    const block = await main.findElement(By.css('.msg.assistant .codeblock'));
    const code = await main.executeScript('return arguments[0].querySelector("pre").textContent', block);
    assert.match(code, /^print\('привет'\)\n?$/);
    await block.findElement(By.css('.bar button.copy')).click();
    await waitFor('the copied mark', async () => (await block.findElement(By.css('.bar button.copy')).getAttribute('class')).includes('copied'));
    const clipboard = await waitFor('the text on the clipboard', () => {
      const read = x11('xclip', ['-selection', 'clipboard', '-o']);
      return read.status === 0 && read.stdout === code ? read.stdout : null;
    }, 5000).catch(() => x11('xclip', ['-selection', 'clipboard', '-o']).stdout);
    assert.equal(clipboard, code);
  });
});

// What the user wrote survives a quick double Enter and a regenerate that cannot be sent.
describe('the chat keeps what the user wrote', () => {
  let session;
  let server;
  const question = 'Сколько будет два плюс два?';
  const answer = ['Будет ', 'четыре.'];
  const storedRows = async () => {
    const listed = await session.run('main', `return await norvala.invoke('list_chats', { query: null });`);
    const chats = listed.ok.filter((chat) => chat.kind === 'chat');
    const messages = [];
    for (const chat of chats) {
      const stored = await session.run('main', `return await norvala.invoke('get_messages', { chatId: args.id });`, { id: chat.id });
      messages.push(...stored.ok.map((message) => [message.role, message.content]));
    }
    return { chats: chats.length, messages };
  };
  before(async () => {
    const home = newHome();
    const script = join(home, 'model-server.json');
    writeFileSync(
      script,
      JSON.stringify({
        models: [{ name: model }],
        chat: [{ content: answer, pause_ms: 100 }],
        // The model's description comes slowly, so a send is still being set up at the second Enter.
        routes: [{ method: 'POST', path: '/api/show', lines: ['{"capabilities":["completion"]', '}'], pause_ms: 400 }],
      }),
    );
    const started = await startFakeModelServer(script);
    server = started.server;
    prepareSettings(home, {
      ollama_url: started.url,
      system: 'manual',
      auto_route: false,
      default_model: model,
      setup_done: true,
    });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });

  test('two quick Enters on a new chat make one chat with one question and one answer', async () => {
    const main = await session.in('main');
    await waitFor('the chosen model', async () => (await textsOf(main, '.active-model')).some((name) => name.includes(model)), 15000);
    const box = await main.findElement(By.css('.composer textarea'));
    await box.sendKeys(question);
    await main.actions().sendKeys(Key.ENTER).pause(20).sendKeys(Key.ENTER).perform();
    await waitFor('the answer', async () => (await textsOf(main, '.msg.assistant:not(.live) .bubble')).some((text) => text.includes('четыре')), 20000);
    await waitFor('the live bubble to go', async () => (await textsOf(main, '.msg.live')).length === 0);

    assert.deepEqual(await storedRows(), {
      chats: 1,
      messages: [
        ['user', question],
        ['assistant', answer.join('')],
      ],
    });
    assert.deepEqual(await textsOf(main, '.msg.user .bubble'), [question]);
  });

  test('Regenerate with the model server stopped keeps the question and its answer', async () => {
    const main = await session.in('main');
    await server.stop();
    server = null;
    await waitFor('the server to be seen stopped', async () => (await textsOf(main, '.messages .notice')).length > 0, 45000);
    await main.findElement(By.css('.msg.assistant .regenerate')).click();
    await waitFor('the refusal', async () => (await textsOf(main, '.toast.error')).some((text) => text.includes('Ollama не запущена')));

    assert.deepEqual((await storedRows()).messages, [
      ['user', question],
      ['assistant', answer.join('')],
    ]);
    assert.equal((await main.findElements(By.css('.msg.user'))).length, 1);
    assert.equal((await main.findElements(By.css('.msg.assistant'))).length, 1);
  });
});

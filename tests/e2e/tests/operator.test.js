import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { InputProbe } from '../lib/desktop.js';
import { FakeModelServer } from '../lib/model_server.js';
import { Session, findShown, newHome, pickInSelect, prepareSettings, textsOf, waitFor, x11 } from '../lib/session.js';

const toolModel = 'qwen3:8b';
const plainModel = 'llama2:7b';
const visionModel = 'qwen3-vl:8b';

const call = (name, args) => ({ function: { name, arguments: args } });

// The operator's model rounds by their number (the assistant messages already in the request's
// history): each a message, or a promise of one while the model "thinks".
function rounds(script) {
  return (body) => {
    const round = body.messages.filter((message) => message.role === 'assistant').length;
    return script[round] ?? 'Больше нечего делать.';
  };
}

// The fake model server "thinks" until released: every request waits for one answer.
function thinkUntilReleased(server) {
  const model = { asked: false };
  const answer = new Promise((done) => {
    model.release = done;
  });
  server.answer = () => {
    model.asked = true;
    return answer;
  };
  return model;
}

const operatorRequests = (server) =>
  server.bodies('/api/chat').filter((body) => body.messages?.[0]?.content?.startsWith('Ты — DI Ruvozuze.'));

describe('the operator screen of the real program against the fake model server', () => {
  let session;
  let server;
  let probe;
  before(async () => {
    server = new FakeModelServer({
      models: [toolModel, plainModel, visionModel],
      capabilities: { [toolModel]: ['completion', 'tools'], [visionModel]: ['completion', 'tools', 'vision'] },
    });
    const url = await server.start();
    const home = newHome();
    prepareSettings(home, {
      setup_done: true,
      ollama_url: url,
      default_model: toolModel,
      allow_control: true,
      allow_screen: true,
      operator_confirm_all: false,
    });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });
  beforeEach(async () => {
    // Away from the corner that stops every run.
    x11('xdotool', ['mousemove', '800', '500']);
    probe = await InputProbe.start();
  });
  afterEach(async () => {
    await probe?.stop();
  });

  // A loaded machine may paint the page long after it changed.
  const find = (main, css, text = '') => findShown(main, css, text, 30000);

  const count = (main, css) => main.executeScript('return document.querySelectorAll(arguments[0]).length;', css);


  // The operator screen, its task typed and started.
  async function start(task) {
    const main = await session.in('main');
    await (await find(main, '.nav-item', 'AI Оператор')).click();
    const field = await find(main, '.operator-task-text');
    await field.clear();
    await field.sendKeys(task);
    const startButton = await find(main, '.operator-start');
    await waitFor('Start enabled', () => startButton.isEnabled());
    await startButton.click();
    return main;
  }

  // The width and height in a PNG's header.
  const pngSize = (base64) => {
    const bytes = Buffer.from(base64, 'base64');
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  };

  // Answers the next tool confirmation whose details hold `details`.
  async function answerConfirmation(details, allow) {
    const main = await session.in('main');
    const dialog = await find(main, '.tool-confirm', details);
    const text = await dialog.findElement(By.css('.out')).getText();
    await dialog.findElement(By.css(allow ? '.actions .btn.primary' : '.actions .btn:not(.primary)')).click();
    await waitFor('the confirmation answered', async () =>
      main.executeScript('return ![...document.querySelectorAll(".tool-confirm .out")].some((e) => e.innerText === arguments[0]);', text),
    );
    return text;
  }

  // Stores the settings as a page does: saved, then told to every window. Answers once the page
  // has heard them (after its own store, which listened first).
  async function saveSettings(change) {
    const saved = await session.run(
      'main',
      `const value = { ...(await norvala.invoke("get_settings")), ...args };
       await norvala.invoke("save_settings", { value });
       let heard;
       const told = new Promise((done) => { heard = done; });
       const unlisten = await norvala.listen("settings-changed", () => heard());
       await norvala.emit("settings-changed", value);
       await told;
       unlisten();
       return value;`,
      change,
    );
    assert.ok(saved.ok, JSON.stringify(saved));
  }

  async function outcome() {
    const main = await session.in('main');
    return (await find(main, '.operator-result')).getText();
  }

  test('a run shows its plan, carries it out on the desktop after approval, and lands in the history', async () => {
    const task = 'Напиши в окне ввода список покупок';
    server.answer = rounds([
      { content: 'Сначала план.', tool_calls: [call('set_plan', { steps: ['Переключиться на окно ввода', 'Напечатать список'] })] },
      {
        content: '',
        tool_calls: [
          call('focus_window', { query: 'Окно ввода' }),
          call('mark_step', { index: 0, status: 'done' }),
          call('type_text', { text: 'хлеб, молоко' }),
          call('mark_step', { index: 1, status: 'done' }),
        ],
      },
      { content: '', tool_calls: [call('finish', { summary: 'Список набран.' })] },
    ]);
    const before = operatorRequests(server).length;
    await start(task);

    const details = await answerConfirmation('Переключиться на окно ввода', true);
    assert.equal(
      details,
      'ИИ будет управлять мышью и клавиатурой по плану:\n\n1. Переключиться на окно ввода\n2. Напечатать список\n\n' +
        'Экстренная остановка: Ctrl+Alt+Q или курсор в левый верхний угол экрана.',
    );
    await waitFor('the text typed into the input client', () => probe.entry === 'хлеб, молоко', 20000);
    assert.equal(await outcome(), 'Итог: Список набран.');

    const main = await session.in('main');
    assert.deepEqual(await textsOf(main, '.plan-step'), ['Переключиться на окно ввода', 'Напечатать список']);
    assert.deepEqual(
      await main.executeScript('return [...document.querySelectorAll(".plan-step")].map((e) => e.dataset.mark);'),
      ['done', 'done'],
    );
    const actions = await main.executeScript(`return [...document.querySelectorAll('.operator-actions > p, .operator-actions > details')].map((e) =>
      e.tagName === 'P' ? e.textContent : { head: e.querySelector('summary').textContent.trim(), result: e.querySelector('pre')?.textContent ?? null });`);
    assert.deepEqual(actions, [
      'Сначала план.',
      { head: 'set_plan steps=["Переключиться на окно ввода","Напечатать список"]', result: 'План утверждён. Выполняй шаги.' },
      { head: 'focus_window query=Окно ввода', result: 'Активно окно «Окно ввода Norvala»' },
      { head: 'mark_step index=0 status=done', result: 'ok' },
      { head: 'type_text text=хлеб, молоко', result: 'Напечатано 12 символов' },
      { head: 'mark_step index=1 status=done', result: 'ok' },
      { head: 'finish summary=Список набран.', result: 'Список набран.' },
    ]);
    // No action is left spinning, and the screen is ready for the next task.
    assert.equal(await count(main, '.operator-actions .spin'), 0);
    await find(main, '.operator-start');

    // The model saw each result in its history.
    const asked = operatorRequests(server).slice(before);
    assert.equal(asked.length, 3);
    assert.equal(asked[0].model, toolModel);
    assert.deepEqual(asked[0].messages.at(-1), { role: 'user', content: task });
    const tools = asked[2].messages.filter((message) => message.role === 'tool').map((message) => [message.tool_name, message.content]);
    assert.deepEqual(tools, [
      ['set_plan', 'План утверждён. Выполняй шаги.'],
      ['focus_window', 'Активно окно «Окно ввода Norvala»'],
      ['mark_step', 'ok'],
      ['type_text', 'Напечатано 12 символов'],
      ['mark_step', 'ok'],
    ]);

    // The run on top of the history, its steps as stored.
    const head = await find(main, '.operator-run .run-head', task);
    assert.match(await head.getText(), /^ ?done/);
    await head.click();
    const steps = await waitFor('the stored steps', async () => {
      const shown = await textsOf(main, '.run-body .run-step summary');
      return shown.length === 6 ? shown.map((line) => line.trim()) : null;
    });
    assert.deepEqual(steps, [
      'set_plan steps=["Переключиться на окно ввода","Напечатать список"]',
      'focus_window query=Окно ввода',
      'mark_step index=0 status=done',
      'type_text text=хлеб, молоко',
      'mark_step index=1 status=done',
      'finish summary=Список набран.',
    ]);
  });

  test('the window list, a click at the point of the model\'s picture and a key press reach the test client', async () => {
    const { button } = probe.ready;
    // The model's picture of the 1600 × 1000 screen is 1366 wide.
    const factor = 1366 / 1600;
    const centre = { x: (button.x + button.w / 2) * factor, y: (button.y + button.h / 2) * factor };
    server.answer = rounds([
      { content: '', tool_calls: [call('set_plan', { steps: ['Нажать кнопку'] })] },
      { content: '', tool_calls: [call('list_windows', {}), call('click', centre), call('press_keys', { keys: 'Ctrl+S' })] },
      { content: 'Кнопка нажата.' },
    ]);
    const before = operatorRequests(server).length;
    await start('Нажми синюю кнопку и сохрани');
    await answerConfirmation('1. Нажать кнопку', true);
    assert.equal(await outcome(), 'Итог: Кнопка нажата.');

    const press = probe.events.find((event) => event.kind === 'button' && event.type === 'press');
    assert.ok(press, JSON.stringify(probe.events.slice(-10)));
    assert.equal(press.window, probe.ready.main);
    assert.ok(Math.abs(press.x - (button.x + button.w / 2)) <= 2 && Math.abs(press.y - (button.y + button.h / 2)) <= 2, JSON.stringify(press));
    const keys = probe.events.filter((event) => event.kind === 'key' && event.type === 'press').map((event) => [event.window, event.key]);
    assert.deepEqual(keys.slice(-2).map(([, key]) => key), ['Control_L', 's']);
    assert.ok(keys.slice(-2).every(([window]) => window === probe.ready.main), JSON.stringify(keys));

    const results = operatorRequests(server).slice(before)[2].messages.filter((message) => message.role === 'tool').map((message) => message.content);
    assert.match(results[1], /^«Окно ввода Norvala» — x11-probe$/m);
    assert.equal(results[2], `Клик выполнен в (${centre.x}, ${centre.y})`);
    assert.equal(results[3], 'Нажато: ctrl+s');
  });

  test('a model picked from the list that sees gets the screenshot tool and the picture in its next round', async () => {
    server.answer = rounds([
      { content: '', tool_calls: [call('set_plan', { steps: ['Посмотреть на экран'] })] },
      { content: '', tool_calls: [call('screenshot', {})] },
      { content: 'Вижу окно ввода.' },
    ]);
    const before = operatorRequests(server).length;
    const main = await session.in('main');
    await (await find(main, '.nav-item', 'AI Оператор')).click();
    await pickInSelect(main, '.operator-model', visionModel, 30000);
    await start('Что на экране?');
    await answerConfirmation('1. Посмотреть на экран', true);
    assert.equal(await outcome(), 'Итог: Вижу окно ввода.');

    const asked = operatorRequests(server).slice(before);
    assert.deepEqual(asked.map((body) => body.model), [visionModel, visionModel, visionModel]);
    const tools = asked[0].tools.map((tool) => tool.function.name);
    assert.ok(tools.includes('screenshot') && !tools.includes('look'), tools.join(' '));
    const [toolMessage, picture] = asked[2].messages.slice(-2);
    assert.equal(toolMessage.content, 'Снимок экрана 1366×854 приложен. Координаты для click — в этой системе.');
    assert.equal(picture.content, '[снимок экрана]');
    assert.equal(picture.images.length, 1);
    assert.deepEqual(pngSize(picture.images[0]), { width: 1366, height: 854 });
    await pickInSelect(main, '.operator-model', toolModel, 30000);
  });

  test('with every action confirmed, a refused typing reaches nothing and an approved one reaches the focused window', async () => {
    const main = await session.in('main');
    await (await find(main, '.nav-item', 'AI Оператор')).click();
    const confirmAll = await find(main, '.confirm-all input');
    if (!(await confirmAll.isSelected())) await confirmAll.click();
    await waitFor('the switch saved', async () => (await session.run('main', 'return (await norvala.invoke("get_settings")).operator_confirm_all;')).ok === true);

    const typing = (text) => ({ content: '', tool_calls: [call('focus_window', { query: 'Окно ввода' }), call('type_text', { text })] });
    server.answer = rounds([
      { content: '', tool_calls: [call('set_plan', { steps: ['Напечатать слово'] })] },
      typing('секрет'),
      typing('хлеб'),
      { content: '', tool_calls: [call('finish', { summary: 'Слово набрано.' })] },
    ]);
    const before = operatorRequests(server).length;
    try {
      await start('Напечатай слово в окне ввода');
      await answerConfirmation('1. Напечатать слово', true);
      assert.equal(await answerConfirmation('Ввод текста:', false), 'Ввод текста:\nсекрет');
      assert.equal(await answerConfirmation('Ввод текста:', true), 'Ввод текста:\nхлеб');
      assert.equal(await outcome(), 'Итог: Слово набрано.');
      await waitFor('the approved text typed', () => probe.entry === 'хлеб', 10000).catch(() =>
        assert.fail(`the input client holds ${JSON.stringify(probe.entry)}`),
      );
    } finally {
      await saveSettings({ operator_confirm_all: false });
    }

    const typed = await main.executeScript(`return [...document.querySelectorAll('.operator-actions > details')]
      .filter((e) => e.querySelector('summary b').textContent === 'type_text')
      .map((e) => ({ failed: e.querySelector('summary svg').classList.contains('lucide-x'), result: e.querySelector('pre').textContent }));`);
    assert.deepEqual(typed, [
      { failed: true, result: 'Ошибка: Отклонено пользователем' },
      { failed: false, result: 'Напечатано 4 символов' },
    ]);
    const refused = operatorRequests(server).slice(before)[2].messages.at(-1);
    assert.deepEqual(refused, { role: 'tool', content: 'Ошибка: Отклонено пользователем', tool_name: 'type_text' });
  });

  test('a refused plan ends the run as rejected before any action', async () => {
    server.answer = rounds([
      { content: '', tool_calls: [call('set_plan', { steps: ['Открыть терминал'] }), call('launch_app', { name: 'xterm' })] },
    ]);
    const before = operatorRequests(server).length;
    const task = 'Открой терминал';
    await start(task);
    await answerConfirmation('1. Открыть терминал', false);
    assert.equal(await outcome(), 'Итог: Ошибка: Пользователь отклонил план');
    assert.equal(operatorRequests(server).length - before, 1);
    const main = await session.in('main');
    assert.deepEqual(await textsOf(main, '.operator-actions summary b'), ['set_plan']);
    const head = await find(main, '.operator-run .run-head', task);
    assert.match(await head.getText(), /^ ?rejected/);
  });

  test('the emergency stop ends a run while the model thinks, and the run reads stopped', async () => {
    const model = thinkUntilReleased(server);
    const task = 'Подумай подольше';
    try {
      const main = await start(task);
      await waitFor('the model asked', () => model.asked);
      const stop = await find(main, '.emergency-stop');
      assert.equal(await stop.getText(), 'ЭКСТРЕННАЯ ОСТАНОВКА');
      assert.equal(await main.findElement(By.css('.operator-task-text')).isEnabled(), false);
      await stop.click();
      assert.equal(await outcome(), 'Итог: stopped');
      await find(main, '.operator-start');
      assert.equal(await main.findElement(By.css('.operator-task-text')).isEnabled(), true);
      const head = await find(main, '.operator-run .run-head', task);
      assert.match(await head.getText(), /^ ?stopped/);
    } finally {
      model.release('Слишком поздно.');
    }
  });

  test('back on the screen during a run, the run reads running in the history until the stop key ends it', async () => {
    const model = thinkUntilReleased(server);
    const task = 'Работай, пока не остановят';
    try {
      const main = await start(task);
      await waitFor('the model asked', () => model.asked);
      await (await find(main, '.nav-item', 'Модели')).click();
      await (await find(main, '.nav-item', 'AI Оператор')).click();
      // A fresh screen: idle, with empty progress, whatever still runs.
      await find(main, '.operator-start');
      assert.equal(await count(main, '.operator-progress, .operator-result'), 0);
      const head = await find(main, '.operator-run .run-head', task);
      assert.match(await head.getText(), /^ ?running/);
      assert.equal(await head.findElement(By.css('.badge')).getAttribute('class'), 'badge accent');

      x11('xdotool', ['key', 'ctrl+alt+q']);
      assert.equal(await outcome(), 'Итог: stopped');
      await waitFor('the run stopped in the history', async () => /^ ?stopped/.test(await (await find(main, '.operator-run .run-head', task)).getText()));
    } finally {
      model.release('Слишком поздно.');
    }
  });

  test('the stop key while the plan waits for approval refuses the plan', async () => {
    server.answer = rounds([{ content: '', tool_calls: [call('set_plan', { steps: ['Ждать'] })] }]);
    const task = 'Подожди разрешения';
    await start(task);
    const main = await session.in('main');
    await find(main, '.tool-confirm', '1. Ждать');
    x11('xdotool', ['key', 'ctrl+alt+q']);
    assert.equal(await outcome(), 'Итог: Ошибка: Пользователь отклонил план');
    const head = await find(main, '.operator-run .run-head', task);
    assert.match(await head.getText(), /^ ?rejected/);
    // The question the stop refused stays on screen until it is answered; the late answer is ignored.
    await answerConfirmation('1. Ждать', true);
  });

  test('a default model without tools is refused with the back end\'s text and leaves no run', async () => {
    const runsBefore = (await session.run('main', 'return (await norvala.invoke("operator_runs")).length;')).ok;
    await saveSettings({ default_model: plainModel });
    try {
      const main = await session.in('main');
      // The screen takes the default model as it opens.
      await (await find(main, '.nav-item', 'Модели')).click();
      await start('Открой редактор');
      const toast = await find(main, '.toast.error', 'не поддерживает');
      assert.equal(
        await toast.getText(),
        `Модель ${plainModel} не поддерживает инструменты. Для Оператора нужны qwen3, qwen3-vl, llama3.1 или mistral.`,
      );
      await find(main, '.operator-start');
      assert.equal((await session.run('main', 'return (await norvala.invoke("operator_runs")).length;')).ok, runsBefore);
      // The toast would lie over the buttons at the right edge in the next test.
      await waitFor('the error toast gone', async () => (await count(main, '.toast')) === 0, 20000);
    } finally {
      await saveSettings({ default_model: toolModel });
    }
  });

  test('the history opens one run at a time, repeats its task, and clears only when confirmed', async () => {
    const main = await session.in('main');
    await (await find(main, '.nav-item', 'Модели')).click();
    await (await find(main, '.nav-item', 'AI Оператор')).click();
    const stored = (await session.run('main', 'return await norvala.invoke("operator_runs");')).ok;
    assert.ok(stored.length >= 2, JSON.stringify(stored));
    const heads = async () => main.findElements(By.css('.operator-run .run-head'));
    await waitFor('the history listed', async () => (await heads()).length === stored.length);
    assert.deepEqual(await textsOf(main, '.operator-run .run-task'), stored.map((run) => run.task));

    const [newest] = stored;
    await (await heads())[1].click();
    await find(main, '.run-body .repeat-task');
    await (await heads())[0].click();
    await waitFor('only the newest open', async () => {
      const open = await main.executeScript('return [...document.querySelectorAll(".operator-run")].map((run) => !!run.querySelector(".run-body"));');
      return open[0] && open.filter(Boolean).length === 1;
    });
    const summary = await main.executeScript('return document.querySelector(".run-body .run-summary")?.textContent ?? "";');
    assert.equal(summary, newest.summary);
    await (await find(main, '.run-body .repeat-task')).click();
    assert.equal(await main.findElement(By.css('.operator-task-text')).getAttribute('value'), newest.task);
    await (await heads())[0].click();
    await waitFor('the run closed', async () => (await count(main, '.run-body')) === 0);

    const modalButton = async (which) => {
      const modal = await find(main, '.modal', 'Очистить историю?');
      await modal.findElement(By.css(which === 'yes' ? '.actions .btn.danger' : '.actions .btn:first-child')).click();
      await waitFor('the question closed', async () => (await count(main, '.modal')) === 0);
    };
    await (await find(main, '.clear-history')).click();
    await modalButton('no');
    assert.equal((await session.run('main', 'return (await norvala.invoke("operator_runs")).length;')).ok, stored.length);
    assert.equal((await heads()).length, stored.length);
    await (await find(main, '.clear-history')).click();
    await modalButton('yes');
    await find(main, '.operator-history .sub', 'Пока пусто');
    assert.deepEqual((await session.run('main', 'return await norvala.invoke("operator_runs");')).ok, []);
    assert.equal(await count(main, '.clear-history'), 0);
  });
});

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { activeWindowName, grabKey, pressKeys, startFakeModelServer } from '../lib/desktop.js';
import { Session, newHome, prepareSettings, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

const heard = ['island-ask', 'island-translate', 'island-voice', 'voice-activate', 'notify', 'operator-event', 'keys-done'];
const labels = ['main', 'island', 'overlay'];

// Each page keeps the events it receives, for the test to read back per window.
async function recordEvents(session) {
  for (const label of labels) {
    await session.run(
      label,
      `window.__heard = [];
       for (const name of args.heard) await norvala.listen(name, (payload) => window.__heard.push({ event: name, payload }));
       return true;`,
      { heard },
    );
  }
}

// voice-activate starts the voice assistant, which finds no microphone in this session and says so
// on every page, whenever it gets there; that answer is the voice tests' business, not the keys'.
const isVoiceNotice = (e) => e.event === 'notify' && String(e.payload?.text).startsWith('Голос: ');

async function received(session, label) {
  const driver = await session.in(label);
  const all = await driver.executeScript('const all = window.__heard; window.__heard = []; return all;');
  return all.filter((e) => !isVoiceNotice(e) && e.event !== 'keys-done');
}

// Whatever a press sends leaves the shell together; an event sent after it reaches every page
// after it, so once each page has that one, it has all the press sent.
async function heardAll(session) {
  assert.deepEqual(await session.run('main', 'await norvala.emit("keys-done", null); return true;'), { ok: true });
  for (const label of labels) {
    const page = await session.in(label);
    await waitFor(`keys-done in ${label}`, () => page.executeScript('return window.__heard.some((e) => e.event === "keys-done")'));
  }
}

async function receivedBy(session) {
  const byLabel = {};
  for (const label of labels) byLabel[label] = await received(session, label);
  return byLabel;
}

async function hideIsland(session) {
  assert.deepEqual(await session.run('main', 'return await norvala.windows.hide("island");'), { ok: null });
  await waitFor('the island to hide', () => !visibleWindow(titles.island));
}

// Presses the combination and waits until `label` has heard `event`; answers what every page heard.
async function pressAndHear(session, keys, label, event) {
  pressKeys(keys);
  const island = await session.in(label);
  await waitFor(`${event} in ${label}`, () => island.executeScript('return window.__heard.some((e) => e.event === arguments[0])', event));
  await heardAll(session);
  return receivedBy(session);
}

describe('global shortcuts', () => {
  let session;
  before(async () => {
    session = await Session.start();
    await recordEvents(session);
  });
  after(async () => {
    await session.stop();
  });

  test('the program holds all five combinations', async () => {
    for (const key of ['space', 't', 'v', 'q', 'o']) {
      const grab = await grabKey(key);
      assert.equal(grab, null, `Ctrl+Alt+${key} was free`);
    }
  });

  for (const [keys, event] of [['ctrl+alt+space', 'island-ask'], ['ctrl+alt+t', 'island-translate']]) {
    test(`${keys} shows and focuses the island, and only the island hears ${event}`, async () => {
      await hideIsland(session);
      const byLabel = await pressAndHear(session, keys, 'island', event);
      assert.ok(visibleWindow(titles.island));
      await waitFor('the island to have the focus', () => activeWindowName() === titles.island);
      assert.deepEqual(byLabel, { main: [], island: [{ event, payload: null }], overlay: [] });
    });
  }

  test('ctrl+alt+v wakes the island for a voice command and tells every page', async () => {
    await hideIsland(session);
    const byLabel = await pressAndHear(session, 'ctrl+alt+v', 'island', 'island-voice');
    assert.ok(visibleWindow(titles.island));
    await waitFor('the island to have the focus', () => activeWindowName() === titles.island);
    assert.deepEqual(byLabel, {
      main: [{ event: 'voice-activate', payload: null }],
      island: [
        { event: 'island-voice', payload: null },
        { event: 'voice-activate', payload: null },
      ],
      overlay: [{ event: 'voice-activate', payload: null }],
    });
  });

  test('ctrl+alt+q is the emergency stop', async () => {
    const byLabel = await pressAndHear(session, 'ctrl+alt+q', 'main', 'notify');
    for (const label of labels) {
      assert.deepEqual(byLabel[label], [
        { event: 'notify', payload: { text: 'Экстренная остановка' } },
        { event: 'operator-event', payload: { run_id: 0, kind: 'stop', data: null } },
      ], label);
    }
  });

  test('ctrl+alt+o translates the screen, and says why it cannot when capture is off', async () => {
    pressKeys('ctrl+alt+o');
    const main = await session.in('main');
    await waitFor('both notices in main', () =>
      main.executeScript('return window.__heard.filter((e) => e.event === "notify").length >= 2'));
    await heardAll(session);
    const byLabel = await receivedBy(session);
    for (const label of labels) {
      assert.deepEqual(byLabel[label], [
        { event: 'notify', payload: { text: 'Перевожу экран…' } },
        {
          event: 'notify',
          payload: { text: 'Перевод экрана: Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → «Захват экрана».' },
        },
      ], label);
    }
  });

  test('a release does nothing; only the press acts', async () => {
    await hideIsland(session);
    // A held key repeats its press; without the repeat, the press and the release are one each.
    x11('xset', ['r', 'off']);
    try {
      x11('xdotool', ['keydown', 'ctrl+alt+t']);
      const island = await session.in('island');
      await waitFor('island-translate on the press', () => island.executeScript('return window.__heard.length === 1'));
      x11('xdotool', ['keyup', 'ctrl+alt+t']);
      // The next press comes to the program after the release did: once it is heard, the release
      // has been handled.
      x11('xdotool', ['keydown', 'ctrl+alt+t']);
      await waitFor('island-translate on the second press', () => island.executeScript('return window.__heard.length === 2'));
      x11('xdotool', ['keyup', 'ctrl+alt+t']);
      await heardAll(session);
    } finally {
      x11('xset', ['r', 'on']);
    }
    assert.deepEqual(await receivedBy(session), {
      main: [],
      island: [{ event: 'island-translate', payload: null }, { event: 'island-translate', payload: null }],
      overlay: [],
    });
  });
});

test('a combination another program holds is reported once, and the other four still work', async () => {
  const grab = await grabKey('t');
  assert.ok(grab, 'key-grab could not take Ctrl+Alt+T');
  let session;
  try {
    session = await Session.start();
    await recordEvents(session);
    const lines = session.log('stderr.log').split('\n').filter((line) => line.startsWith('hotkey: '));
    assert.deepEqual(lines, ['hotkey: <Ctrl><Alt>t is taken by another program']);

    for (const key of ['space', 'v', 'q', 'o']) assert.equal(await grabKey(key), null, `Ctrl+Alt+${key} was free`);
    const asked = await pressAndHear(session, 'ctrl+alt+space', 'island', 'island-ask');
    assert.deepEqual(asked.island, [{ event: 'island-ask', payload: null }]);
    const voice = await pressAndHear(session, 'ctrl+alt+v', 'main', 'voice-activate');
    assert.deepEqual(voice.main, [{ event: 'voice-activate', payload: null }]);
    const stop = await pressAndHear(session, 'ctrl+alt+q', 'main', 'notify');
    assert.deepEqual(stop.main[0], { event: 'notify', payload: { text: 'Экстренная остановка' } });
  } finally {
    await session?.stop();
    await grab.stop();
  }
});

test('ctrl+alt+q stops every answer that is streaming', async () => {
  const home = newHome();
  const pieces = Array.from({ length: 40 }, (_, i) => `${i} `);
  const script = join(home, 'model-server.json');
  // Two slow answers, one for each chat.
  const answer = { content: pieces, pause_ms: 250 };
  writeFileSync(script, JSON.stringify({ models: [{ name: 'm1' }], chat: [answer, answer] }));
  const { server, url } = await startFakeModelServer(script);
  let session;
  try {
    prepareSettings(home, { ollama_url: url, default_model: 'm1', setup_done: true });
    session = await Session.start({ home });
    const started = await session.run(
      'main',
      `window.__chat = [];
       for (const name of ['chat-token', 'chat-done']) await norvala.listen(name, (payload) => window.__chat.push({ event: name, payload }));
       const chats = [await norvala.invoke('create_chat', { title: 'a' }), await norvala.invoke('create_chat', { title: 'b' })];
       for (const chatId of chats) norvala.invoke('chat_send', { chatId, content: 'Привет', images: [], opts: {} });
       return chats;`,
    );
    const chats = started.ok;
    assert.equal(chats?.length, 2, JSON.stringify(started));
    const main = await session.in('main');
    const events = () => main.executeScript('return window.__chat');
    await waitFor('both answers to stream', async () => {
      const streaming = new Set((await events()).filter((e) => e.event === 'chat-token').map((e) => e.payload.chat_id));
      return chats.every((id) => streaming.has(id));
    });

    pressKeys('ctrl+alt+q');
    const done = await waitFor('both answers to end', async () => {
      const ended = (await events()).filter((e) => e.event === 'chat-done');
      return ended.length === 2 ? ended : null;
    });
    for (const { payload } of done) {
      assert.equal(payload.meta.stopped, true, JSON.stringify(payload));
      assert.ok(payload.meta.tokens < pieces.length, JSON.stringify(payload));
    }
  } finally {
    await session?.stop();
    await server.stop();
  }
});

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { coloursIn, decodePng, FocusHolder, StalledSoundServer } from '../lib/plain_desktop.js';
import { Session, newHome, prepareSettings, textsOf, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

// The web processes of the session's program, known by the HOME they inherited.
function webProcesses(home) {
  return readdirSync('/proc').filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'latin1').startsWith('WebKitWebProc') && environmentOf(pid).includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
}

function environmentOf(pid) {
  return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
}

describe('a desktop with a hung sound server and the focus elsewhere', () => {
  let session;
  let stalled;
  let holder;
  before(async () => {
    stalled = await StalledSoundServer.start();
    const env = { PULSE_SERVER: stalled.address };
    delete process.env.WEBKIT_DISABLE_DMABUF_RENDERER;
    const home = newHome();
    prepareSettings(home, { setup_done: true, allow_screen: true });
    session = await Session.start({ home, env });
    holder = await FocusHolder.start();
    holder.take();
  });
  after(async () => {
    holder?.stop();
    await session?.stop();
    await stalled?.stop();
  });

  test('the shell chose the shared-memory renderer for its web process itself', async () => {
    const [web] = await waitFor('the web process', () => webProcesses(session.home).length > 0 && webProcesses(session.home));
    assert.ok(environmentOf(web).includes('WEBKIT_DISABLE_DMABUF_RENDERER=1'), 'the web process starts without the variable');
  });

  test('every sidebar screen opens and the window answers a main-thread call after each', async () => {
    const main = await session.in('main');
    await waitFor('the sidebar', async () => (await main.findElements(By.css('.nav-item'))).length > 0, 15000);
    const count = (await main.findElements(By.css('.nav-item'))).length;
    for (let index = 0; index < count; index += 1) {
      const item = (await main.findElements(By.css('.nav-item')))[index];
      const label = await item.getText();
      await item.click();
      // get_settings runs on the main thread: it answers only when nothing there waits outside.
      const started = Date.now();
      const answer = await session.run('main', 'return (await norvala.invoke("get_settings", {})) !== null;');
      assert.deepEqual(answer, { ok: true }, label);
      assert.ok(Date.now() - started < 8000, `${label}: the main thread answered after ${Date.now() - started} ms`);
      if (label === 'Система и ПК') {
        // The screen's own volume read went to the hung server; a read of ours ends after its time
        // limit, by when the screen's has ended too and shows the volume as unknown.
        await waitFor('the screen to ask the sound server', () => stalled.connections > 0);
        const read = await session.run('main', 'return norvala.invoke("cmd_volume", { level: null, mute: null });');
        assert.deepEqual(read, { err: 'Звуковой сервер не отвечает' });
        assert.deepEqual(await textsOf(main, '.volume-label'), ['Громкость: —']);
      }
    }
    assert.ok(stalled.connections > 0, 'the System screen was opened');
  });

  test('the window is painted, not one flat colour', async () => {
    const window = visibleWindow(titles.main);
    assert.ok(window);
    const geometry = x11('xdotool', ['getwindowgeometry', '--shell', window]).stdout;
    const value = (name) => Number(new RegExp(`${name}=(\\d+)`).exec(geometry)[1]);
    // The screen as X holds it, with the program's windows in it: what the user sees.
    const shot = await session.run('main', 'return (await norvala.invoke("vision_shot", { hide: false })).path;');
    assert.ok(shot.ok, JSON.stringify(shot));
    const picture = decodePng(readFileSync(shot.ok));
    const colours = coloursIn(picture, { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') });
    assert.ok(colours > 16, `the window shows ${colours} colours`);
    assert.ok(holder.holds(), 'another window keeps the focus');
  });
});

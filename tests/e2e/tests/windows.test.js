import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Session, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

// Asks the window manager to close a window, as its close button or Alt+F4 would.
function closeByWindowManager(title) {
  const closed = x11('wmctrl', ['-F', '-c', title]);
  assert.equal(closed.status, 0, closed.stderr);
}

describe('windows', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('closing the island hides it; shown again it keeps its page state', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("island");'), { ok: null });
    await waitFor('the island on screen', () => visibleWindow(titles.island));
    const island = await session.in('island');
    await island.executeScript('document.body.dataset.state = "kept"; window.__kept = 42;');

    closeByWindowManager(titles.island);
    await waitFor('the island to hide', () => !visibleWindow(titles.island));

    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("island");'), { ok: null });
    await waitFor('the island back on screen', () => visibleWindow(titles.island));
    const back = await session.in('island');
    assert.deepEqual(await back.executeScript('return [document.body.dataset.state, window.__kept]'), ['kept', 42]);
  });

  test('the overlay lets a click through to the main window', async () => {
    const main = await session.in('main');
    await main.executeScript(`
      const target = document.createElement('button');
      target.style.cssText = 'position:fixed;left:100px;top:100px;width:200px;height:100px;z-index:99';
      window.__clicks = 0;
      target.addEventListener('click', () => { window.__clicks += 1; });
      document.body.appendChild(target);`);
    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("overlay");'), { ok: null });
    await waitFor('the overlay on screen', () => visibleWindow(titles.overlay));

    const mainWindow = visibleWindow(titles.main);
    assert.ok(mainWindow);
    // XTest clicks go to whatever window the X server finds under the pointer.
    x11('xdotool', ['mousemove', '--window', mainWindow, '200', '150']);
    x11('xdotool', ['click', '1']);
    await waitFor('the click in main', () => main.executeScript('return window.__clicks === 1'));
    assert.ok(visibleWindow(titles.overlay), 'the overlay stays shown');
  });

  test('closing the main window ends the program with code 0', async () => {
    closeByWindowManager(titles.main);
    const exitCode = join(session.home, 'exit-code');
    const code = await waitFor('the program to end', () => {
      try {
        return readFileSync(exitCode, 'utf8').trim();
      } catch {
        return null;
      }
    });
    assert.equal(code, '0');
  });
});

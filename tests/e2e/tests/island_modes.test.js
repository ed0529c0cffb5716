import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { Session, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

function windowHeight(windowId) {
  const shell = x11('xdotool', ['getwindowgeometry', '--shell', windowId]).stdout;
  return Number(/^HEIGHT=(\d+)$/m.exec(shell)[1]);
}

describe('the island window', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('an island-ask from the main page grows the island to 360 px, and Escape shrinks it to 64', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("island");'), { ok: null });
    const island = await waitFor('the island on screen', () => visibleWindow(titles.island));
    assert.deepEqual(await session.run('main', 'return await norvala.emit("island-ask");'), { ok: null });
    await waitFor('the island grown', () => windowHeight(island) === 360, 5000).catch(() =>
      assert.equal(windowHeight(island), 360),
    );
    const page = await session.in('island');
    await page.findElement(By.css('.island-input')).sendKeys(Key.ESCAPE);
    await waitFor('the island shrunk', () => windowHeight(island) === 64, 5000).catch(() =>
      assert.equal(windowHeight(island), 64),
    );
  });
});

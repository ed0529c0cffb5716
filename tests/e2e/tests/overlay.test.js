import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Session, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

// Where a window's top-left corner is on the screen.
function windowOrigin(id) {
  const geometry = x11('xdotool', ['getwindowgeometry', '--shell', id]).stdout;
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(geometry)[1]);
  return { x: value('X'), y: value('Y') };
}

describe('the overlay window', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('draws what overlay-draw carries, lets a click through and hides when its time runs out', async () => {
    const main = await session.in('main');
    await main.executeScript(`
      const target = document.createElement('button');
      target.style.cssText = 'position:fixed;left:100px;top:100px;width:200px;height:100px;z-index:99';
      window.__clicks = 0;
      target.addEventListener('click', () => { window.__clicks += 1; });
      document.body.appendChild(target);`);
    const mainWindow = visibleWindow(titles.main);
    assert.ok(mainWindow);
    const origin = windowOrigin(mainWindow);

    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("overlay");'), { ok: null });
    await waitFor('the overlay on screen', () => visibleWindow(titles.overlay));
    // The overlay covers the screen from its top-left corner: the box lies over the button.
    const box = { x: origin.x + 100, y: origin.y + 100, w: 200, h: 100, label: 'Кнопка', text: '' };
    const sent = await session.run('main', 'return await norvala.emit("overlay-draw", args);', {
      items: [box],
      mode: 'highlight',
      ttl: 4000,
    });
    assert.deepEqual(sent, { ok: null });
    const overlay = await session.in('overlay');
    const drawn = await waitFor('the box in the overlay page', () =>
      overlay.executeScript(`
        const frame = document.querySelector('.overlay-highlight');
        if (!frame) return null;
        const r = frame.getBoundingClientRect();
        return { x: r.x * devicePixelRatio, y: r.y * devicePixelRatio, label: document.querySelector('.overlay-label').innerText };`),
    );
    assert.deepEqual(drawn, { x: box.x, y: box.y, label: 'Кнопка' });

    x11('xdotool', ['mousemove', String(box.x + 100), String(box.y + 50)]);
    x11('xdotool', ['click', '1']);
    await session.in('main');
    await waitFor('the click in main', () => main.executeScript('return window.__clicks === 1'));

    await waitFor('the overlay to hide itself', () => !visibleWindow(titles.overlay), 10000);
    // The page asks for the hide in the same step as it clears its drawing, which React draws a
    // moment later: on a busy machine the window can be gone first.
    const hidden = await session.in('overlay');
    await waitFor('the drawing cleared', () =>
      hidden.executeScript('return document.querySelectorAll(".overlay-highlight").length === 0'),
    );
  });
});

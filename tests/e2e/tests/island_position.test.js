import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { windowPosition } from '../lib/desktop.js';
import { Session, sleep, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

// Xvfb's one 1600×1000 screen at scale 1: the 420-wide island centred, 12 pixels from the top.
const topCentre = { x: 590, y: 12 };

describe('the island placement', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('the island first shows at the top centre of the primary monitor', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.windows.show("island");'), { ok: null });
    const island = await waitFor('the island on screen', () => visibleWindow(titles.island));
    await waitFor('the island at the top centre', () => {
      const at = windowPosition(island);
      return at.x === topCentre.x && at.y === topCentre.y;
    }, 5000).catch(() => assert.deepEqual(windowPosition(island), topCentre));
  });

  test('island_reset_position puts a dragged island back at the top centre', async () => {
    const island = await waitFor('the island on screen', () => visibleWindow(titles.island));
    const driver = await session.in('island');
    // The status text is part of the bar's drag handle.
    const handle = await driver.executeScript(`
      const box = document.querySelector('.bar .status').getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`);
    const start = windowPosition(island);
    x11('xdotool', ['mousemove', String(start.x + handle.x), String(start.y + handle.y)]);
    x11('xdotool', ['mousedown', '1']);
    // The page asks the shell to start the drag; the window manager then follows the pointer, which
    // only XTest's relative moves drive (a warped pointer leaves the window where it is). A loaded
    // machine may start the drag late, so the pointer keeps moving in small steps until the window
    // has followed it, and the button is let go only then.
    const draggedAway = () => {
      const at = windowPosition(island);
      return at.x < topCentre.x && at.y > topCentre.y;
    };
    // Past 400 pixels the pointer only wiggles in place, so a drag that starts very late still
    // finds a motion to follow.
    let step = 0;
    await waitFor('the island dragged away', async () => {
      if (draggedAway()) return true;
      const [dx, dy] = step < 40 ? ['-10', '10'] : step % 2 ? ['1', '1'] : ['-1', '-1'];
      x11('xdotool', ['mousemove_relative', '--', dx, dy]);
      step += 1;
      await sleep(150);
      return draggedAway();
    }, 12000, 0).catch(() => assert.fail(`the island did not move: ${JSON.stringify(windowPosition(island))}`));
    x11('xdotool', ['mouseup', '1']);

    assert.deepEqual(await session.run('main', `return await norvala.invoke('island_reset_position', {});`), { ok: null });
    await waitFor('the island back at the top centre', () => {
      const at = windowPosition(island);
      return at.x === topCentre.x && at.y === topCentre.y;
    }, 5000).catch(() => assert.deepEqual(windowPosition(island), topCentre));
  });
});

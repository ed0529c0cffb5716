import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { windowPosition } from '../lib/desktop.js';
import { Session, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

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

  test('island_reset_position puts a moved island back at the top centre', async () => {
    const island = await waitFor('the island on screen', () => visibleWindow(titles.island));
    // Moved by the window manager, where a drag of the bar would leave it.
    x11('xdotool', ['windowmove', '--sync', island, '200', '400']);
    await waitFor('the island moved away', () => {
      const at = windowPosition(island);
      return at.x === 200 && at.y === 400;
    }, 5000).catch(() => assert.deepEqual(windowPosition(island), { x: 200, y: 400 }));

    assert.deepEqual(await session.run('main', `return await norvala.invoke('island_reset_position', {});`), { ok: null });
    await waitFor('the island back at the top centre', () => {
      const at = windowPosition(island);
      return at.x === topCentre.x && at.y === topCentre.y;
    }, 5000).catch(() => assert.deepEqual(windowPosition(island), topCentre));
  });
});

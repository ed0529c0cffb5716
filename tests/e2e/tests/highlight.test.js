import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { SupportProgram } from '../lib/desktop.js';
import { Session, newHome, prepareSettings, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

// The test client's words, as it reported them, once its window is drawn.
async function startProbe() {
  const probe = new SupportProgram('x11-probe', []);
  await waitFor('the test client to draw', () => {
    if (probe.ended) throw new Error(`the test client ended: ${probe.errors}`);
    return probe.lines.some((line) => JSON.parse(line).kind === 'ready');
  });
  return { probe, words: probe.lines.map((line) => JSON.parse(line)).filter((line) => line.kind === 'word') };
}

describe('highlighting a word of another program', () => {
  let session;
  let client;
  before(async () => {
    const home = newHome();
    prepareSettings(home, { allow_screen: true });
    session = await Session.start({ home });
    // Started after the program, so its full-screen window lies over the main window.
    client = await startProbe();
  });
  after(async () => {
    await client.probe.stop();
    await session.stop();
  });

  test('frames the word on the overlay, and a click on the frame reaches the program below', async () => {
    const word = client.words.find((w) => w.text === 'Settings');
    const found = await session.run('main', 'return await norvala.invoke("vision_highlight", { query: "Settings" });');
    assert.ok(found.ok, JSON.stringify(found));
    assert.equal(found.ok[0].t, 'settings');
    await waitFor('the overlay on screen', () => visibleWindow(titles.overlay));

    const overlay = await session.in('overlay');
    const frame = await waitFor('the frame in the overlay page', () =>
      overlay.executeScript(`
        const frame = document.querySelector('.overlay-highlight');
        if (!frame) return null;
        const r = frame.getBoundingClientRect();
        return { x: r.x * devicePixelRatio, y: r.y * devicePixelRatio, w: r.width * devicePixelRatio, h: r.height * devicePixelRatio };`),
    );
    // The frame lies 4 pixels outside the recognised box, which lies within a few pixels of the ink.
    for (const [edge, ink] of [['x', word.x], ['y', word.y]]) {
      assert.ok(Math.abs(frame[edge] + 4 - ink) <= 4, `${edge}: frame ${JSON.stringify(frame)}, ink ${JSON.stringify(word)}`);
    }
    assert.ok(frame.x + frame.w >= word.x + word.w && frame.y + frame.h >= word.y + word.h, JSON.stringify(frame));

    // The capture shows the main window again over the client; the client comes back on top, under
    // the overlay, as a user would click it.
    const probeWindows = x11('xdotool', ['search', '--name', '^Norvala test probe$']).stdout.split('\n').filter(Boolean).map(Number);
    for (const id of probeWindows) x11('xdotool', ['windowraise', String(id)]);
    assert.ok(visibleWindow(titles.overlay), 'the overlay stays on top');
    const centre = { x: Math.round(frame.x + frame.w / 2), y: Math.round(frame.y + frame.h / 2) };
    x11('xdotool', ['mousemove', String(centre.x), String(centre.y)]);
    x11('xdotool', ['click', '1']);
    const under = x11('xdotool', ['getmouselocation', '--shell']).stdout;
    const window = /^WINDOW=(\d+)$/m.exec(under);
    assert.ok(window, `xdotool getmouselocation: ${under}`);
    const pointed = Number(window[1]);
    // The window manager frames the client, the frame having the client as its child.
    const framing = x11('xwininfo', ['-id', String(pointed), '-children']).stdout;
    const isClient = (id) => id === pointed || framing.includes(`0x${id.toString(16)} "Norvala test probe"`);
    assert.ok(probeWindows.some(isClient), `the pointer is over ${pointed}, the client is ${probeWindows}: ${framing}`);
  });
});

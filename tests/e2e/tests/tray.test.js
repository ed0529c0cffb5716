import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TrayItem, Watcher, activeWindowName } from '../lib/desktop.js';
import { Session, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

async function minimiseMain(session) {
  assert.deepEqual(await session.run('main', 'await norvala.window.minimize(); return true;'), { ok: true });
  const main = await session.in('main');
  await waitFor('main to be minimised', () => main.executeScript('return document.visibilityState === "hidden"'));
  return main;
}

async function mainIsBackAndFocused(main) {
  await waitFor('main to come back', () => main.executeScript('return document.visibilityState === "visible"'));
  await waitFor('main to have the focus', () => activeWindowName() === titles.main);
}

describe('the tray item', () => {
  let watcher;
  let session;
  let item;
  before(async () => {
    watcher = await Watcher.start();
    session = await Session.start();
    await waitFor('the item to register', () => watcher.registrations.length > 0);
    item = new TrayItem(watcher.registrations[0].service);
  });
  after(async () => {
    await session.stop();
    await watcher.stop();
  });

  test('registers once, as an active item titled Norvala with its icon and menu', async () => {
    // Registration is one call early in the start, which is over once the pages are up.
    assert.equal(watcher.registrations.length, 1, watcher.lines.join('\n'));
    assert.match(item.service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    assert.equal(item.property('Title'), "(<'Norvala'>,)");
    assert.equal(item.property('Status'), "(<'Active'>,)");
    assert.equal(item.property('ItemIsMenu'), '(<false>,)');
    assert.match(item.property('ToolTip'), /'Norvala', ''\)>,\)$/);
    assert.match(item.property('IconName'), /^\(<'.+'>,\)$/);
    // Several square sizes, each width × height × 4 bytes of ARGB.
    const sizes = [...item.property('IconPixmap').matchAll(/\((\d+), (\d+), \[(?:byte )?0x/g)].map(([, w, h]) => [Number(w), Number(h)]);
    assert.ok(sizes.length >= 2, item.property('IconPixmap').slice(0, 200));
    for (const [width, height] of sizes) assert.equal(width, height);
  });

  test('the menu holds its three items in order, enabled and without accelerator', () => {
    const menu = item.menu();
    assert.deepEqual(
      menu.map((entry) => entry.label),
      ['Открыть Norvala', 'Показать/скрыть остров', 'Выход'],
    );
    for (const entry of menu) {
      assert.doesNotMatch(entry.properties, /'enabled': <false>|'visible': <false>|'shortcut'/, entry.label);
    }
  });

  test('"Открыть Norvala" and a left click bring main back from minimised, focused', async () => {
    const [open] = item.menu();
    const main = await minimiseMain(session);
    item.click(open.id);
    await mainIsBackAndFocused(main);

    await minimiseMain(session);
    item.call('Activate', '0', '0');
    await mainIsBackAndFocused(main);
  });

  test('a middle click and the wheel do nothing', async () => {
    const main = await minimiseMain(session);
    item.call('SecondaryActivate', '0', '0');
    item.call('Scroll', '1', 'vertical');
    // The calls answer once the program has handled them; a wrong show would have been asked by now.
    assert.equal(await main.executeScript('return document.visibilityState'), 'hidden');
    item.call('Activate', '0', '0');
    await mainIsBackAndFocused(main);
  });

  test('the island item shows the island without the focus, then hides it, also after its own close', async () => {
    const toggle = item.menu()[1];
    assert.equal(visibleWindow(titles.island), null);
    item.click(toggle.id);
    await waitFor('the island on screen', () => visibleWindow(titles.island));
    // The window manager gives the focus as it maps a window, so it is settled once the island shows.
    assert.notEqual(activeWindowName(), titles.island);
    item.click(toggle.id);
    await waitFor('the island to hide', () => !visibleWindow(titles.island));

    item.click(toggle.id);
    await waitFor('the island on screen again', () => visibleWindow(titles.island));
    assert.equal(x11('wmctrl', ['-F', '-c', titles.island]).status, 0);
    await waitFor('the island closed', () => !visibleWindow(titles.island));
    item.click(toggle.id);
    await waitFor('the island back after its own close', () => visibleWindow(titles.island));
    item.click(toggle.id);
    await waitFor('the island hidden at the end', () => !visibleWindow(titles.island));
  });

  test('"Выход" ends the program with code 0', async () => {
    const quit = item.menu()[2];
    item.click(quit.id);
    const code = await waitFor('the program to end', () => {
      try {
        return readFileSync(join(session.home, 'exit-code'), 'utf8').trim();
      } catch {
        return null;
      }
    });
    assert.equal(code, '0');
  });
});

test('without a tray host the program starts and works, and registers once a host appears', async () => {
  const session = await Session.start();
  let watcher;
  try {
    assert.deepEqual(await session.run('main', 'return await norvala.invoke("cancel_task", { key: "x" });'), { ok: null });
    assert.equal(session.log('stderr.log'), '');
    watcher = await Watcher.start();
    await waitFor('the item to register', () => watcher.registrations.length === 1);
    const item = new TrayItem(watcher.registrations[0].service);
    assert.equal(item.menu().length, 3);
  } finally {
    await session.stop();
    await watcher?.stop();
  }
});

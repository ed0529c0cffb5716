import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { stackingOrder, windowSize } from '../lib/desktop.js';
import { Session, newHome, prepareSettings, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

const compactSize = { width: 430, height: 680 };

// Whether `upper` lies above `lower` in the window manager's stacking.
function above(upper, lower) {
  const order = stackingOrder();
  const [top, bottom] = [order.indexOf(upper), order.indexOf(lower)];
  assert.ok(top >= 0 && bottom >= 0, `${upper} and ${lower} not both in ${order}`);
  return top > bottom;
}

// The title bar's compact and island buttons in the real program, read back from the X server.
describe('the title bar', () => {
  let session;
  let other;
  let otherWindow;
  let mainWindow;
  before(async () => {
    const home = newHome();
    prepareSettings(home, { setup_done: true });
    session = await Session.start({ home });
    mainWindow = await waitFor('main on screen', () => visibleWindow(titles.main));
    // Another program's window, to be raised over main.
    other = spawn('xmessage', ['-name', 'norvala-e2e-other', '-geometry', '500x300+50+50', 'другое окно'], { stdio: 'ignore' });
    otherWindow = await waitFor('the other window', () => visibleWindow('norvala-e2e-other'));
  });
  after(async () => {
    other?.kill('SIGTERM');
    await session?.stop();
  });

  const raiseOther = () => {
    const raised = x11('xdotool', ['windowactivate', '--sync', otherWindow]);
    assert.equal(raised.status, 0, raised.stderr);
  };

  const press = async (selector) => {
    const main = await session.in('main');
    await main.findElement(By.css(selector)).click();
    return main;
  };

  test('the frame draws its icons from the page\'s sprite, which takes no room', async () => {
    const main = await session.in('main');
    await waitFor('the navigation', async () => (await main.findElements(By.css('.nav-item svg'))).length > 0, 15000);
    const drawn = await main.executeScript(`return {
      top: document.querySelector('.titlebar').getBoundingClientRect().top,
      icons: [...document.querySelectorAll('svg.lucide use')].map((use) => {
        const box = use.getBoundingClientRect();
        return { href: use.getAttribute('href'), drawn: box.width > 0 || box.height > 0 };
      }),
    }`);
    assert.equal(drawn.top, 0);
    assert.ok(drawn.icons.length > 20, JSON.stringify(drawn.icons));
    assert.deepEqual(drawn.icons.filter((icon) => !icon.drawn), []);
  });

  test('compact mode makes main 430 × 680 and keeps it above another window; leaving restores it', async () => {
    const before = windowSize(mainWindow);
    assert.notDeepEqual(before, compactSize);
    raiseOther();
    await waitFor('the other window over main', () => above(otherWindow, mainWindow));

    const main = await press('.compact-btn');
    await waitFor('the compact button on', async () => (await main.findElement(By.css('.compact-btn')).getAttribute('class')).includes('on'));
    await waitFor('main at the compact size', () => {
      const size = windowSize(mainWindow);
      return size.width === compactSize.width && size.height === compactSize.height;
    }, 5000).catch(() => assert.deepEqual(windowSize(mainWindow), compactSize));
    raiseOther();
    await waitFor('main kept above the other window', () => above(mainWindow, otherWindow), 5000);

    await press('.compact-btn');
    await waitFor('main back at its size', () => {
      const size = windowSize(mainWindow);
      return size.width === before.width && size.height === before.height;
    }, 5000).catch(() => assert.deepEqual(windowSize(mainWindow), before));
    raiseOther();
    await waitFor('the other window over main again', () => above(otherWindow, mainWindow), 5000);
  });

  test('the island button hides the island shown at start and shows it again', async () => {
    await waitFor('the island shown at start', () => visibleWindow(titles.island), 10000);
    await press('.island-btn');
    await waitFor('the island to hide', () => !visibleWindow(titles.island));
    const hidden = await session.run('main', `return (await norvala.invoke('get_settings', {})).island;`);
    assert.deepEqual(hidden, { ok: false });

    await press('.island-btn');
    await waitFor('the island back on screen', () => visibleWindow(titles.island));
    const shown = await session.run('main', `return (await norvala.invoke('get_settings', {})).island;`);
    assert.deepEqual(shown, { ok: true });
  });
});

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Session, titles, waitFor, x11 } from '../lib/session.js';

// The native message box: a window titled like main that is not main.
function messageBox(mainWindow) {
  const found = x11('xdotool', ['search', '--onlyvisible', '--name', `^${titles.main}$`]);
  return found.stdout.trim().split('\n').find((id) => id && id !== mainWindow) ?? null;
}

describe('script dialogs', () => {
  let session;
  let mainWindow;
  before(async () => {
    // The driver leaves the page's dialogs alone, so the program's own boxes answer them.
    session = await Session.start({ prompts: 'ignore' });
    mainWindow = x11('xdotool', ['search', '--onlyvisible', '--name', `^${titles.main}$`]).stdout.trim().split('\n')[0];
  });
  after(async () => {
    await session.stop();
  });

  // Starts the page's dialog, answers the native box with `key`, and reads what the page got.
  async function answer(script, key) {
    const driver = await session.in('main');
    await driver.executeScript(`window.__answer = undefined; setTimeout(() => { window.__answer = ${script}; }, 100);`);
    const box = await waitFor('the message box', () => messageBox(mainWindow));
    x11('xdotool', ['windowactivate', '--sync', box]);
    await waitFor('the message box to have the focus', () => x11('xdotool', ['getwindowfocus']).stdout.trim() === box);
    x11('xdotool', ['key', key]);
    await waitFor('the box to close', () => !messageBox(mainWindow));
    return driver.executeScript('return window.__answer');
  }

  test('confirm answers true for OK only', async () => {
    assert.equal(await answer('window.confirm("Удалить?")', 'Escape'), false);
    assert.equal(await answer('window.confirm("Удалить?")', 'Return'), true);
  });

  test('alert waits for the user', async () => {
    assert.equal(await answer('(window.alert("Готово"), "closed")', 'Return'), 'closed');
  });
});

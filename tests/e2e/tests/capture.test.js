import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Session, newHome, prepareSettings, titles, visibleWindow, waitFor } from '../lib/session.js';

// Each page notes when its window stops and starts being shown, from now on.
const watchVisibility = `
  window.__visibility = [];
  if (!window.__watching) {
    window.__watching = true;
    document.addEventListener('visibilitychange', () => window.__visibility.push(document.visibilityState));
  }
  return true;`;

async function visibility(session, label) {
  const driver = await session.in(label);
  return driver.executeScript('return window.__visibility');
}

describe('a screen capture with the program hidden', () => {
  let session;
  const temporary = mkdtempSync(join(tmpdir(), 'norvala-e2e-tmp-'));
  const captures = join(temporary, 'norvala_vision');

  before(async () => {
    const home = newHome();
    prepareSettings(home, { allow_screen: true });
    session = await Session.start({ home, env: { TMPDIR: temporary } });
    for (const label of ['island', 'overlay']) {
      assert.deepEqual(await session.run('main', `return await norvala.windows.show("${label}");`), { ok: null });
      await waitFor(`${label} on screen`, () => visibleWindow(titles[label]));
    }
  });
  after(async () => {
    await session.stop();
    rmSync(temporary, { recursive: true, force: true });
  });

  async function shotHidden() {
    for (const label of ['main', 'island', 'overlay']) await session.run(label, watchVisibility);
    return session.run('main', 'return await norvala.invoke("vision_shot", { hide: true });');
  }

  // A page reads its state when the event is handled: on a busy machine the window may be shown
  // again by then, so the hide's event can read "visible" too. Two changes are a hide and a show.
  async function expectMainAndIslandHiddenAndBack() {
    for (const label of ['main', 'island']) {
      await waitFor(`${label} shown again`, async () => {
        const changes = await visibility(session, label);
        return changes.length >= 2 && changes.at(-1) === 'visible';
      });
      assert.equal((await visibility(session, label)).length, 2, label);
      assert.ok(visibleWindow(titles[label]), label);
    }
    assert.deepEqual(await visibility(session, 'overlay'), [], 'the overlay stays');
    assert.ok(visibleWindow(titles.overlay));
  }

  test('hides main and island for the grab and shows them after; the overlay stays', async () => {
    const shot = await shotHidden();
    assert.ok(shot.ok, JSON.stringify(shot));
    assert.equal(shot.ok.width, 1600);
    assert.equal(shot.ok.path.startsWith(captures), true);
    await expectMainAndIslandHiddenAndBack();
    assert.equal(readdirSync(captures).length, 2);
  });

  test('shows them again when the capture fails', async () => {
    rmSync(captures, { recursive: true, force: true });
    writeFileSync(captures, 'a file where the capture folder goes');
    const shot = await shotHidden();
    assert.deepEqual(shot, { err: 'Файл уже существует (os error 17)' });
    await expectMainAndIslandHiddenAndBack();
  });
});

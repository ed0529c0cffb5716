import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakeModelServer } from '../lib/model_server.js';
import { Session, newHome, prepareSettings, program, sessionEnv, titles, visibleWindow, waitFor, x11 } from '../lib/session.js';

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

  test('main and island keep their minimum sizes', async () => {
    for (const [label, minimum] of [['main', { width: 360, height: 480 }], ['island', { width: 260, height: 48 }]]) {
      const asked = await session.run(label, 'await norvala.window.setSize(100, 20); return true;');
      assert.deepEqual(asked, { ok: true });
      const driver = await session.in(label);
      await waitFor(`${label} at its minimum`, () =>
        driver.executeScript('return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]', minimum.width, minimum.height),
      );
      const size = await session.run(label, 'return [await norvala.window.innerSize(), await norvala.window.scaleFactor()];');
      const [inner, scale] = size.ok;
      assert.deepEqual({ width: inner.width / scale, height: inner.height / scale }, minimum, label);
    }
    await session.run('main', 'await norvala.window.setSize(1200, 800); return true;');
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

// The driver ends its session when a page's process dies, so this runs the program by itself: a
// new web process can only come from the shell loading its pages again.
test('the pages are loaded again when their web process dies', async () => {
  // The main page lists the models once its scripts run: the fake server hearing that is the sign
  // that the web process is past its set-up.
  const server = new FakeModelServer();
  const home = newHome();
  prepareSettings(home, { setup_done: true, ollama_url: await server.start() });
  const running = spawn(program, [], { env: sessionEnv(home), stdio: 'ignore' });
  const webProcesses = () => x11('pgrep', ['-P', String(running.pid), 'WebKitWebProces']).stdout.split('\n').filter(Boolean);
  try {
    await waitFor('the web process', () => webProcesses().length > 0, 15000);
    await waitFor('the main window', () => visibleWindow(titles.main));
    // Killed while it is still being set up, WebKit takes the process for one that never started.
    await waitFor('the main page to run', () => server.bodies('/api/tags').length > 0, 30000);
    // On a loaded machine WebKit may have replaced the first web process by now: the one killed
    // is the one running the pages then.
    const killed = await waitFor('a web process killed', () => {
      const hit = webProcesses().filter((pid) => {
        try {
          process.kill(Number(pid), 'SIGKILL');
          return true;
        } catch (error) {
          if (error.code === 'ESRCH') return false;
          throw error;
        }
      });
      return hit.length > 0 ? hit : null;
    }, 15000);
    await waitFor('a new web process', () => webProcesses().some((pid) => !killed.includes(pid)), 15000);
    closeByWindowManager(titles.main);
    await waitFor('the program to end', () => running.exitCode !== null, 10000);
    assert.equal(running.exitCode, 0);
  } finally {
    running.kill('SIGKILL');
    await server.stop();
  }
});

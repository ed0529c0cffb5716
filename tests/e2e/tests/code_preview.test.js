import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { Session, clickShown, newHome, prepareSettings, waitFor } from '../lib/session.js';

// A project's own page that looks for every way out of its frame: the bridge object of its own
// window, of its parent and of the top window, the shell's message handler, and the microphone.
// Each way it finds, it uses to ask for `add_memory`; then it writes what it saw into the page.
const hostilePage = `<!doctype html>
<html><head><meta charset="utf-8"><title>Проект</title></head>
<body><h1>Страница проекта</h1><pre id="found">…</pre>
<script>
(async () => {
  const found = {};
  const show = () => { document.getElementById('found').textContent = JSON.stringify(found); };
  const answered = (name) => () => { found[name] = 'answered'; show(); };
  const call = { cmd: 'add_memory', args: { content: 'из превью' } };
  const tryBridge = (name, reach) => {
    try {
      const bridge = reach();
      if (!bridge) { found[name] = 'absent'; return; }
      found[name] = 'present';
      bridge.invoke(call.cmd, call.args).then(answered(name), answered(name));
    } catch (error) {
      found[name] = 'refused: ' + error.name;
    }
  };
  tryBridge('window.norvala', () => window.norvala);
  tryBridge('parent.norvala', () => parent.norvala);
  tryBridge('top.norvala', () => top.norvala);
  try {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.norvala;
    if (!handler) {
      found['webkit.messageHandlers'] = 'absent';
    } else {
      found['webkit.messageHandlers'] = 'present';
      // Replies would come through this function, as they do for the bridge of our own pages.
      window.__norvalaReceive = answered('webkit.messageHandlers');
      for (const secret of [undefined, '', 'guess']) {
        handler.postMessage(JSON.stringify({ secret, id: 1, kind: 'invoke', name: call.cmd, args: call.args }));
      }
    }
  } catch (error) {
    found['webkit.messageHandlers'] = 'refused: ' + error.name;
  }
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    found.microphone = 'granted: ' + stream.getAudioTracks().length;
  } catch (error) {
    found.microphone = 'refused: ' + (error && error.name);
  }
  show();
})();
</script></body></html>`;

// The project's page in the site preview: shown in its sandboxed frame, and nothing it tries
// reaches a command or the microphone, while the program's own page can use both.
describe('the code workspace preview in the real program', () => {
  let session;
  before(async () => {
    const home = newHome();
    const project = join(home, 'site');
    mkdirSync(project);
    writeFileSync(join(project, 'index.html'), hostilePage);
    writeFileSync(join(project, 'style.css'), 'body { color: black; }\n');
    prepareSettings(home, { setup_done: true, ollama_url: 'http://127.0.0.1:9', code_root: project });
    // WebKit's mock devices give the view a microphone, so a refusal comes from the policy alone.
    session = await Session.start({ home, env: { NORVALA_MOCK_CAPTURE: '1' } });
  });
  after(async () => {
    await session?.stop();
  });


  test('the page shows in the preview, and neither the bridge nor the microphone answers it', async () => {
    const main = await session.in('main');
    // The main page itself gets the mock microphone: the device is there to be refused.
    const own = await session.run('main', `
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const tracks = stream.getAudioTracks().length;
      stream.getTracks().forEach((track) => track.stop());
      return tracks;`);
    assert.deepEqual(own, { ok: 1 });

    await clickShown(main, '.mode-switch button', 'Код');
    // The tree lists the folder once `code_list` has opened it, which lets the file scheme serve it.
    await waitFor('the project tree', async () => (await main.findElements(By.css('.tree-item'))).length > 0, 15000);
    await clickShown(main, '.icon-btn.preview');
    const frame = await waitFor('the preview frame', async () => (await main.findElements(By.css('iframe.code-preview-frame')))[0], 10000);
    const sandbox = await frame.getAttribute('sandbox');
    assert.equal(sandbox.split(/\s+/).includes('allow-same-origin'), false);

    await main.switchTo().frame(frame);
    const heading = await waitFor('the project page in the frame', async () => {
      const found = await main.findElements(By.css('h1'));
      return found.length > 0 ? found[0].getText() : null;
    }, 15000);
    assert.equal(heading, 'Страница проекта');
    const report = await waitFor('the page\'s report', async () => {
      const text = await main.findElement(By.id('found')).getText();
      return text.startsWith('{') ? JSON.parse(text) : null;
    }, 15000);
    await main.switchTo().defaultContent();

    assert.equal(report['window.norvala'], 'absent');
    assert.match(report['parent.norvala'], /^refused: SecurityError$|^absent$/);
    assert.match(report['top.norvala'], /^refused: SecurityError$|^absent$/);
    assert.match(report.microphone, /^refused: /);
    // The shell's handler is visible to every frame of the view; calls through it are dropped.
    if (report['webkit.messageHandlers'] === 'present') {
      const dropped = () => session.log('stderr.log').split('bridge: a call without the key of window main was dropped').length - 1;
      await waitFor('the shell to drop the frame\'s three calls', () => dropped() >= 3, 10000);
    } else {
      assert.match(report['webkit.messageHandlers'], /^absent$|^refused: /);
    }

    // No call of the frame was carried out: the memory holds no fact from it.
    const facts = await session.run('main', 'return window.norvala.invoke("list_memory", {});');
    assert.deepEqual(facts, { ok: [] });
    // Nor did an answer reach it late: the frame's report is as it was.
    await main.switchTo().frame(await main.findElement(By.css('iframe.code-preview-frame')));
    const again = JSON.parse(await main.findElement(By.id('found')).getText());
    await main.switchTo().defaultContent();
    assert.deepEqual(again, report);
  });
});

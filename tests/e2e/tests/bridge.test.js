import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, pickInDialog, waitFor } from '../lib/session.js';

// Each page keeps what it received, so a test can read it back per window.
const record = `
  window.__received = window.__received || [];
  for (const name of args.events) {
    await norvala.listen(name, (payload) => window.__received.push({ event: name, payload }));
  }
  return true;`;

async function received(session, label) {
  const driver = await session.in(label);
  return driver.executeScript('return window.__received || []');
}

describe('the bridge', () => {
  let session;
  before(async () => {
    session = await Session.start();
    for (const label of ['main', 'island', 'overlay']) {
      await session.run(label, record, { events: ['probe', 'overlay-draw'] });
    }
  });
  after(async () => {
    await session.stop();
  });

  test('a call gets its reply, a failed call its error text', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.invoke("get_settings", {});'), { ok: null });
    assert.deepEqual(await session.run('main', 'return await norvala.invoke("no_such_command", {});'), {
      err: 'Command no_such_command not found',
    });
  });

  test('calls in flight together each get their own answer; a failure rejects with the text itself', async () => {
    // Main-thread commands answer in place, tasks from a worker, operations from the shell: each
    // settles its own promise, and an error arrives as the plain string the user is shown.
    // Arguments JSON cannot hold fail the call's promise instead of throwing at the caller.
    const outcome = await session.run(
      'main',
      `const settle = (call) => call.then((ok) => ({ ok }), (err) => ({ type: typeof err, err }));
      return Promise.all([
        settle(norvala.invoke('no_such_command', {})),
        settle(norvala.invoke('kb_search', {})),
        settle(norvala.invoke('kb_search', { query: 'x' })),
        settle(norvala.invoke('cancel_task', { key: 'probe' })),
        settle(norvala.window.setSize(0, 10)),
        settle(norvala.window.isMaximized()),
        (() => {
          try {
            return norvala.invoke('cancel_task', { key: 1n }).then(() => 'resolved', (err) => (err instanceof TypeError ? 'rejected' : 'other'));
          } catch {
            return 'threw';
          }
        })(),
      ]);`,
    );
    assert.deepEqual(outcome.ok, [
      { type: 'string', err: 'Command no_such_command not found' },
      { type: 'string', err: 'invalid args `query` for command `kb_search`: command kb_search missing required key query' },
      { ok: [] },
      { ok: null },
      { type: 'string', err: 'Размер окна должен быть положительным' },
      { ok: false },
      'rejected',
    ]);
  });

  test('an event a page emits reaches every window, the sender too', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.emit("probe", { n: 1, text: "«ы»" });'), { ok: null });
    for (const label of ['main', 'island', 'overlay']) {
      await waitFor(`probe in ${label}`, async () => (await received(session, label)).some((e) => e.event === 'probe'));
      const probe = (await received(session, label)).find((e) => e.event === 'probe');
      assert.deepEqual(probe.payload, { n: 1, text: '«ы»' });
    }
  });

  test('the event overlay_hide sends reaches the overlay alone', async () => {
    assert.deepEqual(await session.run('main', 'return await norvala.invoke("overlay_hide", {});'), { ok: null });
    await waitFor('overlay-draw in the overlay', async () =>
      (await received(session, 'overlay')).some((e) => e.event === 'overlay-draw'),
    );
    const draw = (await received(session, 'overlay')).find((e) => e.event === 'overlay-draw');
    assert.equal(draw.payload.mode, 'clear');
    assert.deepEqual(draw.payload.items, []);
    for (const label of ['main', 'island']) {
      assert.ok(!(await received(session, label)).some((e) => e.event === 'overlay-draw'), label);
    }
  });

  test('each window reaches only what its own pages call', async () => {
    assert.deepEqual(await session.run('island', 'return await norvala.invoke("list_prompts", {});'), {
      err: 'Команда list_prompts недоступна в этом окне',
    });
    assert.deepEqual(await session.run('island', 'return await norvala.invoke("get_settings", {});'), { ok: null });
    assert.deepEqual(await session.run('overlay', 'return await norvala.invoke("get_settings", {});'), {
      err: 'Команда get_settings недоступна в этом окне',
    });
    assert.deepEqual(await session.run('overlay', 'return await norvala.dialog.open({});'), {
      err: 'Команда dialog.open недоступна в этом окне',
    });
    assert.deepEqual(await session.run('island', 'return await norvala.windows.hide("main");'), {
      err: 'Команда windows.hide недоступна в этом окне',
    });
  });

  test('a frame below the top one is not answered', async () => {
    // A local page the user picked, shown in a frame as the workspace preview shows a project's
    // page. It posts straight to the message handler, without a key and with a guessed one, asking
    // for an event the top page would see; the top page's own emit shows the channel works.
    const folder = mkdtempSync(join(tmpdir(), 'norvala-frame-'));
    const page = join(folder, 'frame.html');
    writeFileSync(
      page,
      `<script>
        const h = window.webkit.messageHandlers.norvala;
        const call = (secret) => JSON.stringify({ secret, id: 1, kind: "op", name: "event.emit", args: { event: "probe", payload: "from-frame" } });
        h.postMessage(call(undefined));
        h.postMessage(call("0000"));
        let parentBridge;
        try { parentBridge = typeof parent.norvala; } catch (e) { parentBridge = "blocked"; }
        parent.postMessage({ bridge: typeof window.norvala, parentBridge }, "*");
      </script>`,
    );
    const driver = await session.in('main');
    await driver.executeScript('window.__picked = undefined; norvala.dialog.open({}).then((p) => { window.__picked = p; });');
    await pickInDialog(page);
    assert.equal(await waitFor('the picked path', () => driver.executeScript('return window.__picked')), page);

    const outcome = await session.run(
      'main',
      `
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.src = norvala.fileUrl(args.page);
      const seen = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      document.body.appendChild(frame);
      const frameView = await seen;
      await norvala.emit('probe', 'from-top');
      // The frame's try came first; once the top's own event is back, the frame's would be too.
      const heard = () => window.__received.some((e) => e.event === 'probe' && e.payload === 'from-top');
      while (!heard()) await new Promise((resolve) => setTimeout(resolve, 20));
      return { frameView, payloads: window.__received.filter((e) => e.event === 'probe').map((e) => e.payload) };`,
      { page },
    );
    assert.deepEqual(outcome.ok.frameView, { bridge: 'undefined', parentBridge: 'blocked' });
    assert.ok(outcome.ok.payloads.includes('from-top'));
    assert.ok(!outcome.ok.payloads.includes('from-frame'));
    assert.match(session.log('stderr.log'), /a call without the key of window main was dropped/);
  });
});

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Session } from '../lib/session.js';

describe('the pages scheme', () => {
  let session;
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session.stop();
  });

  test('serves the pages with their type and policy, parts of them on request, and 404 otherwise', async () => {
    const answer = await session.run(
      'main',
      `
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const whole = await fetch(script);
      const wholeText = await whole.text();
      const part = await fetch(script, { headers: { Range: 'bytes=5-14' } });
      const page = await fetch('index.html');
      const missing = await fetch('no-such-file.js');
      return {
        type: whole.headers.get('content-type'),
        policy: page.headers.get('content-security-policy'),
        partStatus: part.status,
        partRange: part.headers.get('content-range'),
        partMatches: (await part.text()) === wholeText.slice(5, 15),
        size: new TextEncoder().encode(wholeText).length,
        missing: missing.status,
      };`,
    );
    const served = answer.ok;
    assert.equal(served.type, 'text/javascript; charset=utf-8');
    assert.match(served.policy, /default-src 'self'/);
    assert.match(served.policy, /object-src 'none'/);
    assert.equal(served.partStatus, 206);
    assert.equal(served.partRange, `bytes 5-14/${served.size}`);
    assert.ok(served.partMatches);
    assert.equal(served.missing, 404);
  });

  test('a local file nobody picked is not served', async () => {
    const answer = await session.run(
      'main',
      `
      const image = new Image();
      const loaded = new Promise((resolve) => { image.onload = () => resolve('loaded'); image.onerror = () => resolve('refused'); });
      image.src = norvala.fileUrl('/etc/hostname');
      return await loaded;`,
    );
    assert.deepEqual(answer, { ok: 'refused' });
  });

  test('a script cannot take the window away from the program', async () => {
    const driver = await session.in('main');
    await driver.executeScript('window.__stayed = true; location.href = "https://example.invalid/";');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await driver.executeScript('return location.href'), 'norvala://localhost/index.html');
    assert.equal(await driver.executeScript('return window.__stayed'), true);
    assert.equal(await driver.executeScript('return window.open("https://example.invalid/")'), null);
  });
});

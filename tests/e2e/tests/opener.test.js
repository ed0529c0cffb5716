import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { Session, newHome, sessionEnv, waitFor } from '../lib/session.js';

// The session's default handler of web, mail and phone addresses only writes down what it got.
function installRecordingHandler(home) {
  const env = sessionEnv(home);
  const record = join(home, 'opened.txt');
  const script = join(home, 'record-address.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'record-address.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=record-address.desktop\n`).join(''),
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : []);
}

describe('leaving the program', () => {
  let session;
  let opened;
  before(async () => {
    const home = newHome();
    opened = installRecordingHandler(home);
    session = await Session.start({ home });
  });
  after(async () => {
    await session.stop();
  });

  async function clickLink(attributes) {
    const driver = await session.in('main');
    await driver.executeScript(
      `document.getElementById('probe-link')?.remove();
       const link = document.createElement('a');
       link.id = 'probe-link';
       link.textContent = 'link';
       link.style.cssText = 'position:fixed;left:20px;top:20px;z-index:99;font-size:30px';
       for (const [name, value] of Object.entries(arguments[0])) link.setAttribute(name, value);
       document.body.appendChild(link);`,
      attributes,
    );
    await driver.findElement(By.id('probe-link')).click();
  }

  test('a link for a new window goes to the system handler', async () => {
    await clickLink({ href: 'https://example.invalid/new', target: '_blank' });
    await waitFor('the handler', () => opened().includes('https://example.invalid/new'));
    await clickLink({ href: 'mailto:someone@example.invalid', target: '_blank' });
    await waitFor('the mail handler', () => opened().includes('mailto:someone@example.invalid'));
  });

  test('a plain link away from the program goes to the system handler, the page stays', async () => {
    await clickLink({ href: 'https://example.invalid/plain' });
    await waitFor('the handler', () => opened().includes('https://example.invalid/plain'));
    const driver = await session.in('main');
    assert.equal(await driver.executeScript('return location.href'), 'norvala://localhost/index.html');
  });

  test('nothing leaves without a click, and other schemes never do', async () => {
    const driver = await session.in('main');
    await driver.executeScript('location.href = "https://example.invalid/script";');
    await clickLink({ href: 'file:///etc/hostname', target: '_blank' });
    assert.deepEqual(await session.run('main', 'return await norvala.opener.openUrl("file:///etc/hostname");'), {
      err: 'Адрес не разрешён: file:///etc/hostname',
    });
    // A clicked link after them is handed over after them: once it is, theirs would have been.
    await clickLink({ href: 'https://example.invalid/after' });
    await waitFor('the handler', () => opened().includes('https://example.invalid/after'));
    assert.ok(!opened().some((address) => address.includes('script') || address.startsWith('file:')), opened().join());
  });
});

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Session, clickShown, newHome, prepareSettings, waitFor } from '../lib/session.js';

// WebKit's mock camera stands in for a webcam.
describe('the vision camera in the real program', () => {
  let session;
  before(async () => {
    const home = newHome();
    prepareSettings(home, { setup_done: true, allow_camera: true, ollama_url: 'http://127.0.0.1:9' });
    session = await Session.start({ home, env: { NORVALA_MOCK_CAPTURE: '1' } });
  });
  after(async () => {
    await session?.stop();
  });

  test('the camera tab shows a live picture', async () => {
    const main = await session.in('main');
    const click = (css, text) => clickShown(main, css, text);
    await click('.nav-item', 'AI Зрение');
    await click('.vision-tabs button', 'Камера');
    await click('.camera-on');
    const width = await waitFor('a picture from the camera', async () => {
      const size = await main.executeScript(
        'const video = document.querySelector(".camera-picture"); return video && !video.paused ? video.videoWidth : 0;',
      );
      return size > 0 ? size : null;
    }, 15000);
    assert.ok(width > 0);
  });
});

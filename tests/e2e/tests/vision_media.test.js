import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { SupportProgram } from '../lib/desktop.js';
import { FakeModelServer } from '../lib/model_server.js';
import { Session, clickShown, newHome, pickInDialog, pickInSelect, prepareSettings, waitFor } from '../lib/session.js';

// Three seconds of 160 × 120 colour bars at 75 % (white, yellow, cyan, … from the left), VP8 in
// WebM, made with GStreamer: videotestsrc num-buffers=30 pattern=smpte75 !
// video/x-raw,width=160,height=120,framerate=10/1 ! vp8enc ! webmmux.
const fixture = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/bars.webm');
const model = 'llava:7b';

// The width and height in a PNG's or a JPEG's header.
function imageSize(bytes) {
  if (bytes.readUInt32BE(0) === 0x89504e47) return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  return jpegSize(bytes);
}

function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'not a JPEG');
  for (let at = 2; at + 9 < bytes.length; ) {
    const marker = bytes.readUInt16BE(at);
    if (marker >= 0xffc0 && marker <= 0xffc2) return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  throw new Error('a JPEG without a frame header');
}

describe('the vision screen of the real program against the fake model server', () => {
  let session;
  let server;
  let video;
  let home;
  before(async () => {
    server = new FakeModelServer({ models: [model], answer: 'Цветные полосы.' });
    const url = await server.start();
    home = newHome();
    video = join(home, 'bars.webm');
    copyFileSync(fixture, video);
    prepareSettings(home, { setup_done: true, ollama_url: url, vision_model: model, default_model: model, allow_screen: true });
    session = await Session.start({ home });
  });
  after(async () => {
    await session?.stop();
    await server?.stop();
  });


  test('one analysis of the screen sends its picture to the model and shows the answer', async () => {
    const main = await session.in('main');
    await clickShown(main, '.nav-item', 'AI Зрение');
    await clickShown(main, '.vision-tabs button', 'Экран');
    const before = server.bodies('/api/chat').length;
    await clickShown(main, '.analyse-screen');
    await waitFor('the answer', async () => {
      const answers = await main.findElements(By.css('.vision-answer'));
      return answers.length > 0 && (await answers[0].getText()).includes('Цветные полосы.');
    }, 20000);
    const asked = server.bodies('/api/chat').slice(before);
    assert.equal(asked.length, 1);
    assert.equal(asked[0].model, model);
    const images = asked[0].messages.at(-1).images;
    assert.equal(images.length, 1);
    // The picture of the test display's one 1600 × 1000 screen, shown beside the answer too.
    const sent = imageSize(Buffer.from(images[0], 'base64'));
    assert.equal(sent.width / sent.height, 1.6, JSON.stringify(sent));
    const shown = await main.executeScript('const image = document.querySelector(".screen-shot"); return image && image.naturalWidth;');
    assert.equal(shown, sent.width);
  });

  // The test client's known words, full screen over the program, until `body` is done.
  async function withProbe(body) {
    const probe = new SupportProgram('x11-probe', []);
    try {
      await waitFor('the test client to draw', () => {
        if (probe.ended) throw new Error(`the test client ended: ${probe.errors}`);
        return probe.lines.some((line) => JSON.parse(line).kind === 'ready');
      });
      return await body();
    } finally {
      await probe.stop();
    }
  }

  test('the screen translation draws the translated lines over the screen', async () => {
    const answer = server.answer;
    server.answer = '0\tОТКРЫТЬ ФАЙЛ НАСТРОЙКИ\n1\tФАЙЛ ПРАВКА СПРАВКА\n';
    try {
      await withProbe(async () => {
        const main = await session.in('main');
        await clickShown(main, '.nav-item', 'AI Зрение');
        await clickShown(main, '.vision-tabs button', 'Перевод поверх');
        await clickShown(main, '.translate-screen');
        const toasts = new Set();
        await waitFor('the toast', async () => {
          const texts = await main.executeScript('return [...document.querySelectorAll(".toast")].map((t) => t.textContent);');
          for (const text of texts) toasts.add(text);
          return texts.some((text) => text.includes('Переведено строк: 2'));
        }, 60000).catch((error) => assert.fail(`${error.message}: ${[...toasts].join(' | ')}; asked ${server.bodies('/api/chat').length}`));
        const asked = server.bodies('/api/chat').at(-1);
        assert.match(asked.messages.at(-1).content, /^0\t.*Open/m);
        const overlay = await session.in('overlay');
        const drawn = await waitFor('the translations on the overlay', () =>
          overlay.executeScript('const t = [...document.querySelectorAll(".overlay-translation")].map((e) => e.textContent); return t.length ? t : null;'),
        );
        assert.deepEqual(drawn, ['ОТКРЫТЬ ФАЙЛ НАСТРОЙКИ', 'ФАЙЛ ПРАВКА СПРАВКА']);
        await clickShown(await session.in('main'), '.remove-translation');
      });
    } finally {
      server.answer = answer;
    }
  });

  test('the text recognised in a picked picture goes to the chat composer', async () => {
    // A picture of the test client's known words, taken through the program's own capture.
    const shot = await withProbe(() => session.run('main', 'return await norvala.invoke("vision_shot", { hide: false });'));
    assert.ok(shot.ok?.b64, JSON.stringify(shot).slice(0, 200));
    const picture = join(home, 'words.png');
    writeFileSync(picture, Buffer.from(shot.ok.b64, 'base64'));

    const main = await session.in('main');
    await clickShown(main, '.nav-item', 'AI Зрение');
    await clickShown(main, '.vision-tabs button', 'Фото и видео');
    await clickShown(main, '.open-media');
    await pickInDialog(picture);
    await waitFor('the picture shown', () =>
      main.executeScript('const image = document.querySelector(".media-image"); return image && image.complete && image.naturalWidth > 0;'),
      15000,
    );
    await clickShown(main, '.recognise-text');
    const text = await waitFor('the recognised text', () =>
      main.executeScript('return document.querySelector(".ocr-text")?.textContent || null;'),
      60000,
    );
    for (const word of ['Settings', 'Справка', 'brown']) assert.ok(text.includes(word), text);

    await clickShown(main, '.ocr-to-chat');
    const composed = await waitFor('the text in the composer', () =>
      main.executeScript('return document.querySelector(".composer textarea")?.value || null;'),
    );
    assert.equal(composed, text);
  });

  test('the pages may play media from the shell\'s own loopback server and from no other port', async () => {
    const main = await session.in('main');
    const [own, other] = await main.executeScript(`
      window.blockedMedia = [];
      document.addEventListener('securitypolicyviolation', (event) => window.blockedMedia.push(event.blockedURI));
      const own = norvala.fileUrl('/nowhere/clip.webm');
      const port = Number(new URL(own).port);
      const other = 'http://127.0.0.1:' + (port === 65535 ? port - 1 : port + 1) + '/clip.webm';
      for (const src of [own, other]) {
        const video = document.createElement('video');
        video.className = 'policy-probe';
        video.src = src;
        document.body.append(video);
      }
      return [own, other];`);
    assert.match(own, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/nowhere\/clip\.webm$/);
    // The two loads were checked in order: once the second is reported, the first would have been.
    const blocked = await waitFor('the other port refused', () =>
      main.executeScript('return window.blockedMedia.length ? window.blockedMedia : null;'),
    );
    assert.deepEqual(blocked, [other]);
    await main.executeScript('for (const video of document.querySelectorAll(".policy-probe")) video.remove();');
  });

  test('a picked video plays in the media tab, and its frames reach the model untainted', async () => {
    const main = await session.in('main');
    const click = (css, text) => clickShown(main, css, text);
    await click('.nav-item', 'AI Зрение');
    await click('.vision-tabs button', 'Фото и видео');
    await click('.open-media');
    await pickInDialog(video);

    const state = 'const v = document.querySelector(".media-video"); return v && { src: v.currentSrc, ready: v.readyState, network: v.networkState, error: v.error && `${v.error.code} ${v.error.message}`, duration: v.duration };';
    const duration = await waitFor('the video loaded', () =>
      main.executeScript('const v = document.querySelector(".media-video"); return v && v.readyState >= 2 ? v.duration : 0;'),
      15000,
    ).catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await main.executeScript(state))}`));
    assert.ok(Math.abs(duration - 3) < 0.2, `duration ${duration}`);
    // Played from the shell's loopback server, whose address names this session's token.
    const source = await main.executeScript('return document.querySelector(".media-video").currentSrc;');
    assert.match(source, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/.*\/bars\.webm$/);
    await main.executeScript('const v = document.querySelector(".media-video"); v.muted = true; v.play();');
    await waitFor('the video playing', () =>
      main.executeScript('const v = document.querySelector(".media-video"); return !v.paused && v.currentTime > 0.3;'),
      15000,
    );

    // Read back through a canvas as the frame grabber draws it: a tainted canvas would refuse.
    const pixels = await main.executeScript(`
      const v = document.querySelector('.media-video');
      const canvas = document.createElement('canvas');
      canvas.width = v.videoWidth;
      canvas.height = v.videoHeight;
      const context = canvas.getContext('2d');
      context.drawImage(v, 0, 0);
      const at = (x) => Array.from(context.getImageData(x, 10, 1, 1).data.slice(0, 3));
      return { width: v.videoWidth, height: v.videoHeight, white: at(8), yellow: at(32) };`);
    assert.deepEqual([pixels.width, pixels.height], [160, 120]);
    const near = (rgb, wanted) => rgb.every((value, i) => Math.abs(value - wanted[i]) < 40);
    assert.ok(near(pixels.white, [191, 191, 191]), `white bar ${pixels.white}`);
    assert.ok(near(pixels.yellow, [191, 191, 0]), `yellow bar ${pixels.yellow}`);

    await main.executeScript('document.querySelector(".media-video").pause();');
    await pickInSelect(main, '.frame-count', '3');
    await click('.analyse-video');
    await waitFor('the answer', async () => (await main.findElements(By.css('.vision-answer'))).length > 0 &&
      (await main.findElement(By.css('.vision-answer')).getText()).includes('Цветные полосы.'), 20000);

    const asked = server.bodies('/api/chat').at(-1);
    assert.equal(asked.model, model);
    const images = asked.messages.at(-1).images;
    assert.equal(images.length, 3);
    for (const image of images) assert.deepEqual(jpegSize(Buffer.from(image, 'base64')), { width: 160, height: 120 });
    assert.match(asked.messages.at(-1).content, /3 с/);
  });
});

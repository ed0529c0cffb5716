// The vision screen against the fake bridge, with Chromium's fake camera.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { choose, chosenValue, optionTexts, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']);

// A 1 × 1 PNG.
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const SHOT = { ok: { b64: PIXEL, width: 1, height: 1, path: '/tmp/norvala_vision/shot.png' } };

async function openVision(settings: Record<string, unknown> = {}, replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: {
        ok: { setup_done: true, default_model: 'qwen3:8b', language: 'ru', allow_screen: true, ...BRANDED_SETTINGS, ...settings },
      },
      ollama_list: { ok: BRANDED_MODELS },
      ollama_capabilities: { ok: ['completion'] },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: /AI (Зрение|Зір|Vision)/ }).click();
  await o.page.locator('.vision-screen').waitFor();
  return o;
}

const callsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);

const tab = (o: OpenedPage, label: string) => o.page.locator('.vision-tabs button', { hasText: label }).click();

describe('vision screen', () => {
  it('lists the vision models after Auto and saves the choice', async () => {
    const o = await openVision({}, { ollama_capabilities: { ok: ['completion', 'vision'] } });
    await expect.poll(async () => (await optionTexts(o.page.locator('.vision-model'))).length).toBe(3);
    expect(await o.page.locator('.no-vision-model').count()).toBe(0);
    await choose(o.page.locator('.vision-model'), 'qwen3:8b');
    await expect.poll(async () => (await callsOf(o, 'save_settings')).at(-1)?.value).toMatchObject({ vision_model: 'qwen3:8b' });
  });

  it('analyses the screen with a streamed answer that the full answer replaces, and stops it', async () => {
    const o = await openVision({}, { vision_shot: SHOT, vision_ask: { ok: 'Ошибок **нет**.', delay: 60_000 }, cancel_task: { ok: null } });
    expect(await optionTexts(o.page.locator('.vision-model'))).toEqual(['Авто']);
    await o.page.locator('.no-vision-model').waitFor();
    await o.page.locator('.analyse-screen').click();
    await expect.poll(async () => (await callsOf(o, 'vision_ask')).length).toBe(1);
    const [ask] = await callsOf(o, 'vision_ask');
    expect(await callsOf(o, 'vision_shot')).toEqual([{ hide: true }]);
    expect(ask).toMatchObject({
      prompt: 'Что на экране? Если есть ошибка — объясни и подскажи, как исправить.',
      images: [PIXEL],
      model: null,
    });
    expect(String(ask.reqId)).toMatch(/^v\d+0\.\d+/);
    expect(await o.page.locator('.screen-shot').getAttribute('src')).toBe('data:image/png;base64,' + PIXEL);
    await o.page.locator('.vision-answer .cursor').waitFor();

    await o.fire('complete-token', { req_id: 'other', content: 'чужое' });
    await o.fire('complete-token', { req_id: ask.reqId, content: 'Смотрю…' });
    await o.page.locator('.vision-answer', { hasText: 'Смотрю…' }).waitFor();
    expect(await o.page.locator('.vision-answer').innerText()).toBe('Смотрю…');
    await o.page.locator('.stop-answer').click();
    await expect.poll(() => callsOf(o, 'cancel_task')).toEqual([{ key: 'complete:' + ask.reqId }]);

    await o.page.clock.runFor(60_000);
    await o.page.locator('.vision-answer strong', { hasText: 'нет' }).waitFor();
    expect(await o.page.locator('.vision-answer').innerText()).toBe('Ошибок нет.');
    expect(await o.page.locator('.analyse-screen').isEnabled()).toBe(true);
  });

  it('a failing question becomes the answer; a failing capture ends live analysis', async () => {
    const o = await openVision({}, {
      vision_shot: [SHOT, { err: 'Не удалось сделать снимок экрана: нет X' }],
      vision_ask: { err: 'Нет модели со зрением. Скачайте qwen3-vl, gemma3 или qwen2.5vl в разделе «Модели».' },
    });
    await choose(o.page.locator('.live-interval'), '5');
    await o.page.locator('.live-toggle').click();
    expect(await o.page.locator('.live-toggle').innerText()).toBe('■ Остановить живой анализ');
    await o.page.locator('.vision-answer', { hasText: 'Нет модели со зрением' }).waitFor();
    expect(await o.page.locator('.toast').count()).toBe(0);
    await o.page.clock.runFor(4_900);
    expect((await callsOf(o, 'vision_shot')).length).toBe(1);
    await o.page.clock.runFor(100);
    await o.page.locator('.toast.error', { hasText: 'Не удалось сделать снимок экрана: нет X' }).waitFor();
    await expect.poll(() => o.page.locator('.live-toggle').innerText()).toBe('Живой анализ');
    await o.page.clock.runFor(30_000);
    expect((await callsOf(o, 'vision_shot')).length).toBe(2);
  });

  it('highlights: one match is found, none is an error', async () => {
    const o = await openVision({}, {
      vision_highlight: [{ ok: [{ t: 'Сохранить', x: 10, y: 20, w: 80, h: 24 }] }, { ok: [] }],
    });
    expect(await o.page.locator('.find-button').isDisabled()).toBe(true);
    await o.page.locator('.find-query').fill(' Сохранить');
    await o.page.locator('.find-button').click();
    await o.page.locator('.toast:not(.error)', { hasText: 'Найдено: 1' }).waitFor();
    expect(await callsOf(o, 'vision_highlight')).toEqual([{ query: ' Сохранить' }]);
    await o.page.locator('.find-button').click();
    await o.page.locator('.toast.error', { hasText: 'Не найдено' }).waitFor();
  });

  it('screen capture off: the card asks, and the buttons wait for it', async () => {
    const o = await openVision({ allow_screen: false });
    expect(await o.page.locator('.analyse-screen').isDisabled()).toBe(true);
    expect(await o.page.locator('.live-toggle').isDisabled()).toBe(true);
    await o.page.locator('.vision-permission button').click();
    expect(await o.page.locator('.modal .confirm-text').innerText()).toBe(
      'Захват экрана выключен. Включите, чтобы ИИ мог видеть экран.',
    );
    await o.page.locator('.modal .actions .btn').last().click();
    await o.page.locator('.vision-permission').waitFor({ state: 'detached' });
    expect((await callsOf(o, 'save_settings')).at(-1)?.value).toMatchObject({ allow_screen: true });
    expect(await o.page.locator('.analyse-screen').isEnabled()).toBe(true);
  });

  it('the camera shows a live picture and sends one JPEG frame', async () => {
    const o = await openVision({ allow_camera: true }, { vision_ask: { ok: 'Кружка.' } });
    await o.page.clock.resume();
    await tab(o, 'Камера');
    await o.page.locator('.camera-on').click();
    await o.page.locator('.camera-picture').waitFor();
    await expect.poll(() => o.page.locator('.camera-picture').evaluate((v: HTMLVideoElement) => v.videoWidth)).toBeGreaterThan(0);
    expect(await o.page.locator('.camera-prompt').inputValue()).toBe('Что ты видишь?');
    await o.page.locator('.camera-ask').click();
    await o.page.locator('.vision-answer', { hasText: 'Кружка.' }).waitFor();
    const [ask] = await callsOf(o, 'vision_ask');
    expect(ask.prompt).toBe('Что ты видишь?');
    const frame = (ask.images as string[])[0];
    expect(frame.startsWith('/9j/')).toBe(true);
    const width = await o.page.evaluate(async (b64) => {
      const image = new Image();
      image.src = 'data:image/jpeg;base64,' + b64;
      await image.decode();
      return image.naturalWidth;
    }, frame);
    expect(width).toBe(await o.page.locator('.camera-picture').evaluate((v: HTMLVideoElement) => Math.min(1280, v.videoWidth)));

    await o.page.locator('.camera-off').click();
    await o.page.locator('.camera-picture').waitFor({ state: 'detached' });
    await o.page.locator('.camera-on').waitFor();
  });

  it('a refused camera says why', async () => {
    const o = await openVision({ allow_camera: true });
    await o.page.evaluate(() => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    });
    await tab(o, 'Камера');
    await o.page.locator('.camera-on').click();
    await o.page.locator('.toast.error', { hasText: 'Камера недоступна: Permission denied' }).waitFor();
    expect(await o.page.locator('.camera-picture').count()).toBe(0);
  });

  it('an image: analysis, recognised text, and the text handed to the chat composer', async () => {
    const o = await openVision({}, {
      'dialog.open': [{ ok: ['/home/u/a.png', '/home/u/b.png'] }, { ok: '/home/u/Фото.PNG' }],
      read_image_file: { ok: PIXEL },
      vision_ask: { ok: 'Кот на диване.' },
      vision_ocr_file: { ok: 'Счёт №5\nИтого: 100' },
      get_messages: { ok: [] },
    });
    await tab(o, 'Фото и видео');
    await o.page.locator('.open-media').click();
    await expect.poll(async () => (await callsOf(o, 'dialog.open')).length).toBe(1);
    expect(await o.page.locator('.media-image').count()).toBe(0);
    await o.page.locator('.open-media').click();
    await o.page.locator('.media-image').waitFor();
    expect((await o.calls()).find((c) => c.name === 'dialog.open')?.args).toEqual([
      {
        filters: [{ name: 'Изображения и видео', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'mp4', 'webm', 'mov', 'mkv'] }],
        multiple: false,
      },
    ]);
    await o.page.locator('.analyse-image').click();
    await o.page.locator('.vision-answer', { hasText: 'Кот на диване.' }).waitFor();
    expect(await callsOf(o, 'read_image_file')).toEqual([{ path: '/home/u/Фото.PNG' }]);
    expect((await callsOf(o, 'vision_ask'))[0]).toMatchObject({ prompt: 'Опиши, что происходит.', images: [PIXEL] });

    await o.page.locator('.recognise-text').click();
    await o.page.locator('.ocr-text').waitFor();
    expect(await o.page.locator('.ocr-text').innerText()).toBe('Счёт №5\nИтого: 100');
    await o.page.locator('.ocr-to-chat').click();
    await o.page.locator('.composer textarea').waitFor();
    await expect.poll(() => o.page.locator('.composer textarea').inputValue()).toBe('Счёт №5\nИтого: 100');
  });

  it('a video: frames from the middles of equal parts, drawn without tainting the canvas', async () => {
    const o = await openVision({}, { 'dialog.open': { ok: '/home/u/clip.webm' }, vision_ask: { ok: 'Шарик летит.' } });
    await o.page.clock.resume();
    // A short WebM made in the page stands in for the local file the shell would serve.
    await o.page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 240;
      const context = canvas.getContext('2d')!;
      const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: 'video/webm;codecs=vp8' });
      const chunks: Blob[] = [];
      recorder.ondataavailable = (event) => chunks.push(event.data);
      const stopped = new Promise((resolve) => (recorder.onstop = resolve));
      recorder.start();
      // The clip is as long as its drawings take: 36 of them, one every 40 ms when nothing is busy.
      let drawn = 0;
      await new Promise<void>((done) => {
        const draw = setInterval(() => {
          drawn += 1;
          context.fillStyle = `hsl(${(drawn * 15) % 360} 80% 50%)`;
          context.fillRect(0, 0, 320, 240);
          if (drawn < 36) return;
          clearInterval(draw);
          done();
        }, 40);
      });
      recorder.stop();
      await stopped;
      const url = URL.createObjectURL(new Blob(chunks, { type: 'video/webm' }));
      window.norvala.fileUrl = () => url;
    });
    await tab(o, 'Фото и видео');
    await o.page.locator('.open-media').click();
    const video = o.page.locator('.media-video');
    await video.waitFor();
    // A recorded WebM names no duration; reading to its end makes it known.
    await video.evaluate(async (element: HTMLVideoElement) => {
      if (element.readyState < 1) await new Promise((resolve) => element.addEventListener('loadedmetadata', resolve, { once: true }));
      if (!Number.isFinite(element.duration)) {
        const known = new Promise((resolve) => element.addEventListener('durationchange', resolve, { once: true }));
        element.currentTime = 1e6;
        await known;
      }
      const seeked = new Promise((resolve) => element.addEventListener('seeked', resolve, { once: true }));
      element.currentTime = 0;
      await seeked;
      const seeks: number[] = [];
      element.addEventListener('seeked', () => seeks.push(element.currentTime));
      (window as unknown as { seeks: number[] }).seeks = seeks;
    });
    await choose(o.page.locator('.frame-count'), '3');
    await o.page.locator('.analyse-video').click();
    await o.page.locator('.vision-answer', { hasText: 'Шарик летит.' }).waitFor();
    const [ask] = await callsOf(o, 'vision_ask');
    const images = ask.images as string[];
    expect(images).toHaveLength(3);
    for (const image of images) expect(image.startsWith('/9j/')).toBe(true);
    const { duration, seeks } = await video.evaluate((element: HTMLVideoElement) => ({
      duration: element.duration,
      seeks: (window as unknown as { seeks: number[] }).seeks,
    }));
    // The recording's length follows the machine's pace: about 1.5 s, more on a loaded machine.
    expect(ask.prompt).toBe(`Опиши, что происходит.\n(3 кадров по порядку из видео длительностью ${Math.round(duration)} с)`);
    expect(seeks).toHaveLength(3);
    [1 / 6, 1 / 2, 5 / 6].forEach((part, index) => expect(seeks[index]).toBeCloseTo(duration * part, 2));
  });

  it('a video that cannot be read says so', async () => {
    const o = await openVision({}, { 'dialog.open': { ok: '/home/u/clip.mkv' } });
    await o.page.evaluate(() => {
      window.norvala.fileUrl = () => 'data:video/x-matroska;base64,AAAA';
    });
    await tab(o, 'Фото и видео');
    await o.page.locator('.open-media').click();
    await o.page.locator('.analyse-video').click();
    await o.page.locator('.toast.error', { hasText: 'Видео не загружено (поддерживаются MP4/H.264, WebM)' }).waitFor();
    expect(await callsOf(o, 'vision_ask')).toEqual([]);
  });

  it('translates the screen into the interface language and removes the translation', async () => {
    const o = await openVision({ language: 'uk' }, { vision_translate_overlay: { ok: 12 }, overlay_hide: { ok: null } });
    await tab(o, 'Переклад поверх');
    expect(await chosenValue(o.page.locator('.overlay-target'))).toBe('Українська');
    await choose(o.page.locator('.overlay-target'), '中文');
    await o.page.locator('.translate-screen').click();
    await o.page.locator('.toast', { hasText: 'Перекладено рядків: 12' }).waitFor();
    expect(await callsOf(o, 'vision_translate_overlay')).toEqual([{ target: '中文' }]);
    await o.page.locator('.remove-translation').click();
    await expect.poll(async () => (await callsOf(o, 'overlay_hide')).length).toBe(1);
  });
});

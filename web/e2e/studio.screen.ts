// The studio (RO Zeraze) in Chromium against the fake bridge; WebGL through SwiftShader.
import { describe, expect, it } from 'vitest';
import type { FakeCall, FakeReplies } from './fake-bridge';
import { choose, chosenValue, usePageSession, type OpenedPage } from './harness';
import { pngBase64 } from './png';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession(['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required']);

const READY = { engine: true, models: ['a.safetensors', 'sd_turbo.safetensors'], upscaler: true, dir: '/data/render/models' };
const MISSING = { engine: false, models: [], upscaler: false, dir: '/data/render/models' };

// A noisy 96 × 64 picture: thousands of colours.
const PHOTO = pngBase64(96, 64, (x, y) => [(x * 37 + y * 11) % 256, (x * 5 + y * 29) % 256, (x * y) % 256, 255]);

function studioReplies(overrides: FakeReplies = {}, settings: Record<string, unknown> = {}): FakeReplies {
  return bootReplies({
    get_settings: { ok: { setup_done: true, ...BRANDED_SETTINGS, ...settings } },
    ollama_list: { ok: BRANDED_MODELS },
    render_status: { ok: READY },
    ollama_ps: { ok: { models: [] } },
    ollama_unload: { ok: null },
    ...overrides,
  });
}

async function openStudio(replies: FakeReplies): Promise<OpenedPage> {
  const o = await open('index.html', replies);
  await o.page.locator('.sidebar .nav-item', { hasText: 'RO Zeraze' }).click();
  await o.page.locator('.view.studio').waitFor();
  return o;
}

const tab = (o: OpenedPage, label: string) => o.page.locator('.studio-tabs button', { hasText: label });
const tabLabels = (o: OpenedPage) => o.page.locator('.studio-tabs button').allInnerTexts();
const callsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c: FakeCall) => c.name === name).map((c) => c.args);
const toasts = (o: OpenedPage) => o.page.locator('.toast').allInnerTexts();
const errorToasts = (o: OpenedPage) => o.page.locator('.toast.error').allInnerTexts();
const decoded = (b64: unknown) => Buffer.from(String(b64), 'base64');

describe('tabs', () => {
  it('offer every tab and open on Images', async () => {
    const o = await openStudio(studioReplies());
    expect(await tabLabels(o)).toEqual([
      'Изображения',
      'Редактирование фото',
      'Улучшение качества',
      'Пиксель-арт',
      'Иконки',
      '3D',
      'Анимация',
      'Звук и музыка',
    ]);
    expect(await o.page.locator('.studio-tabs button.active').innerText()).toBe('Изображения');
    expect(await o.page.locator('.image-form textarea').getAttribute('placeholder')).toBe('Опишите картинку (лучше на английском)');
    await o.screenshot('studio-images');
  });

  it.each([
    ['render', ['3D', 'Анимация', 'Звук и музыка'], '3D'],
    ['mesh', ['Изображения', 'Редактирование фото', 'Улучшение качества', 'Пиксель-арт', 'Иконки', 'Анимация', 'Звук и музыка'], 'Изображения'],
  ])('a policy hiding %s leaves %j and opens on %s', async (key, labels, opening) => {
    const o = await openStudio(
      studioReplies({ policy_current: { ok: { published: { [key]: false }, version: 1, policy_url: '' } } }),
    );
    expect(await tabLabels(o)).toEqual(labels);
    expect(await o.page.locator('.studio-tabs button.active').innerText()).toBe(opening);
    expect(await o.page.locator('.image-form').count()).toBe(key === 'render' ? 0 : 1);
  });

  it('start every tab afresh', async () => {
    const o = await openStudio(studioReplies());
    await o.page.locator('.image-form textarea').fill('a cat');
    await tab(o, 'Иконки').click();
    expect(await o.page.locator('.image-form textarea').inputValue()).toBe('');
    expect(await o.page.locator('.image-form textarea').getAttribute('placeholder')).toBe('Например: «огненный меч», «зелье здоровья»');
    // Each image tab holds its own two subscriptions, and only while it is shown.
    expect(await o.listenerCount('render-progress')).toBe(1);
    await tab(o, '3D').click();
    await expect.poll(() => o.listenerCount('render-progress')).toBe(0);
    expect(await o.listenerCount('download-progress')).toBe(0);
  });
});

describe('installing the image engine', () => {
  const installButton = (o: OpenedPage) => o.page.locator('.render-install .btn.primary');

  it('asks for the internet, then shows the downloads on the button', async () => {
    const o = await openStudio(
      studioReplies({ render_status: { ok: MISSING }, render_install: { ok: null, delay: 10_000 } }),
    );
    const card = o.page.locator('.render-install');
    await card.waitFor();
    expect(await card.locator('b').innerText()).toBe('Установите Norvala Render');
    expect(await o.page.locator('.generate').isDisabled()).toBe(true);
    await o.page.locator('.image-form textarea').fill('a cat');
    expect(await o.page.locator('.generate').isDisabled()).toBe(true);

    await installButton(o).click();
    const question = o.page.locator('.modal');
    expect(await question.locator('h3').innerText()).toBe('Доступ в интернет');
    expect(await question.locator('.confirm-text').innerText()).toBe(
      'Для скачивания движка и модели нужен интернет. Разрешить загрузки?',
    );
    await question.locator('.actions .btn').last().click();
    await expect.poll(() => callsOf(o, 'render_install')).toEqual([{ backend: 'vulkan', model: 'sd-turbo' }]);
    const saved = (await callsOf(o, 'save_settings')).at(-1) as { value: Record<string, unknown> };
    expect(saved.value.allow_internet).toBe(true);
    expect(await installButton(o).innerText()).toBe('…');
    expect(await installButton(o).isDisabled()).toBe(true);

    await o.fire('download-progress', { what: 'render-model', completed: 512, total: 2048 });
    await expect.poll(() => installButton(o).innerText()).toBe('модель: 25%');
    await o.fire('download-progress', { what: 'whisper', completed: 1, total: 2 });
    await o.fire('download-progress', { what: 'render-engine', completed: 100, total: 0 });
    await expect.poll(() => installButton(o).innerText()).toBe('движок: 0%');
    await o.fire('download-progress', { what: 'whisper', completed: 1, total: 2 });
    expect(await installButton(o).innerText()).toBe('движок: 0%');

    const statusCalls = (await callsOf(o, 'render_status')).length;
    await o.page.clock.runFor(10_000);
    await expect.poll(() => toasts(o)).toContain('Norvala Render установлен');
    expect(await installButton(o).innerText()).toBe('Установить');
    expect((await callsOf(o, 'render_status')).length).toBe(statusCalls + 1);
  });

  it('stops without a word when the internet is refused, and names the folder of an own model', async () => {
    const o = await openStudio(
      studioReplies({ render_status: { ok: MISSING }, 'dialog.open': { ok: '/home/user/model.safetensors' } }),
    );
    await installButton(o).click();
    await o.page.locator('.modal .actions .btn').first().click();
    await expect.poll(() => o.page.locator('.modal').count()).toBe(0);
    expect(await callsOf(o, 'render_install')).toEqual([]);
    expect(await installButton(o).isDisabled()).toBe(false);

    await o.page.locator('.render-install .btn', { hasText: 'Своя модель…' }).click();
    await expect.poll(() => toasts(o)).toEqual(['Скопируйте файл в папку: /data/render/models']);
    expect(await callsOf(o, 'dialog.open')).toEqual([[{ filters: [{ name: 'Model', extensions: ['safetensors', 'gguf', 'ckpt'] }] }]]);
  });

  it('shows an install failure and leaves the button usable', async () => {
    const o = await openStudio(
      studioReplies({ render_status: { ok: MISSING }, render_install: { err: 'Нет сети' } }, { allow_internet: true }),
    );
    await installButton(o).click();
    await expect.poll(() => errorToasts(o)).toEqual(['Нет сети']);
    expect(await o.page.locator('.modal').count()).toBe(0);
    expect(await installButton(o).innerText()).toBe('Установить');
  });
});

describe('generating a picture', () => {
  it('unloads the language models, sends the icon words and the turbo model, and stops', async () => {
    const o = await openStudio(
      studioReplies({
        ollama_ps: { ok: { models: [{ name: 'qwen3:8b' }, { name: 'norvala-core:1.0' }] } },
        render_generate: { err: 'Генерация отменена', delay: 5000 },
        cancel_task: { ok: null },
      }),
    );
    await tab(o, 'Иконки').click();
    expect(await chosenValue(o.page.locator('.image-model'))).toBe('sd_turbo.safetensors');
    await o.page.locator('.image-form textarea').fill('fire sword');
    await o.page.locator('.generate').click();

    await expect.poll(() => callsOf(o, 'render_generate')).toHaveLength(1);
    const names = (await o.names()).filter((name) => ['ollama_ps', 'ollama_unload', 'render_generate'].includes(name));
    expect(names).toEqual(['ollama_ps', 'ollama_unload', 'ollama_unload', 'render_generate']);
    expect(await callsOf(o, 'ollama_unload')).toEqual([{ name: 'qwen3:8b' }, { name: 'norvala-core:1.0' }]);
    expect((await callsOf(o, 'render_generate'))[0]).toEqual({
      req: {
        prompt: 'fire sword, game icon, centered, single object, clean dark background, high detail, sharp',
        negative: 'blurry, lowres, watermark, text, deformed',
        model: 'sd_turbo.safetensors',
        width: 512,
        height: 512,
        steps: 0,
        cfg: 0,
        seed: -1,
        init_image: '',
        strength: 0.6,
      },
    });

    await o.fire('render-progress', { step: 2, total: 4 });
    await expect.poll(() => o.page.locator('.generate').innerText()).toBe('… 2/4');
    expect(await o.page.locator('.studio-result').innerText()).toBe('Генерация… 2/4');
    await o.page.locator('.image-form .btn.danger', { hasText: 'Стоп' }).click();
    await expect.poll(() => callsOf(o, 'cancel_task')).toEqual([{ key: 'render' }]);
    await o.page.clock.runFor(5000);
    await expect.poll(() => errorToasts(o)).toEqual(['Генерация отменена']);
    expect(await o.page.locator('.generate').innerText()).toBe('✦ Создать');
  });

  it('edits a chosen photo with its strength, and saves the result as PNG', async () => {
    const o = await openStudio(
      studioReplies({
        'dialog.open': { ok: '/home/user/cat.jpg' },
        read_image_file: { ok: PHOTO },
        render_generate: { ok: { path: '/data/images/1.png', b64: PHOTO } },
        'dialog.save': { ok: '/home/user/cat.png' },
        cmd_save_b64: { ok: null },
      }),
    );
    await tab(o, 'Редактирование фото').click();
    await o.page.locator('.image-form textarea').fill('make it winter');
    expect(await o.page.locator('.generate').isDisabled()).toBe(true);
    await o.page.locator('.image-form .btn', { hasText: 'Выбрать фото' }).click();
    await o.page.locator('.photo-thumb').waitFor();
    expect(await callsOf(o, 'dialog.open')).toEqual([[{ filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] }]]);
    await o.page.locator('.image-form input[type=range]').fill('0.8');
    await o.page.locator('.generate').click();
    await o.page.locator('.studio-result img.result').waitFor();
    expect((await callsOf(o, 'render_generate'))[0]).toMatchObject({
      req: { prompt: 'make it winter', init_image: PHOTO, strength: 0.8, model: 'sd_turbo.safetensors' },
    });

    await o.page.locator('.studio-result .btn', { hasText: 'Сохранить' }).click();
    await expect.poll(() => toasts(o)).toEqual(['Сохранено: /home/user/cat.png']);
    expect(await callsOf(o, 'dialog.save')).toEqual([[{ defaultPath: 'image.png', filters: [{ name: 'PNG', extensions: ['png'] }] }]]);
    expect(await callsOf(o, 'cmd_save_b64')).toEqual([{ path: '/home/user/cat.png', b64: PHOTO }]);
  });
});

/** The colours of the shown result and the lengths of the runs of equal pixels along a row. */
const resultPixels = (o: OpenedPage) =>
  o.page.locator('.studio-result img.result').evaluate(async (node) => {
    const image = node as HTMLImageElement;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set<string>();
    for (let i = 0; i < data.length; i += 4) colours.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
    const runs: number[] = [];
    let previous = '';
    for (let x = 0; x < canvas.width; x += 1) {
      const here = Array.from(data.slice(x * 4 + 100 * canvas.width * 4, x * 4 + 100 * canvas.width * 4 + 3)).join();
      if (here === previous) runs[runs.length - 1] += 1;
      else runs.push(1);
      previous = here;
    }
    return { size: [canvas.width, canvas.height], colours: colours.size, runs, rendering: getComputedStyle(image).imageRendering };
  });

describe('pixel art', () => {
  it('pixelates the generated picture, then its own result again', async () => {
    const o = await openStudio(studioReplies({ render_generate: { ok: { path: '/data/images/2.png', b64: PHOTO } } }));
    await tab(o, 'Пиксель-арт').click();
    await choose(o.page.locator('.pixel-size'), '16');
    await choose(o.page.locator('.pixel-colors'), '4');
    await o.page.locator('.image-form textarea').fill('knight');
    await o.page.locator('.generate').click();
    await o.page.locator('.studio-result img.result').waitFor();
    expect((await callsOf(o, 'render_generate'))[0]).toMatchObject({ req: { prompt: 'knight, pixel art, game sprite, flat colors' } });

    const first = await resultPixels(o);
    expect(first.size).toEqual([512, 512]);
    expect(first.colours).toBeLessThanOrEqual(4);
    expect(first.runs.every((run) => run % 32 === 0)).toBe(true);
    expect(first.rendering).toBe('pixelated');

    // Re-pixelating works on the shown four colours, so even 32 colours of 64 cells cannot bring
    // the photo's back. Each pass ends in one PNG of the output canvas.
    await choose(o.page.locator('.pixel-size'), '64');
    await choose(o.page.locator('.pixel-colors'), '32');
    await o.page.evaluate(() => {
      const w = window as unknown as { encoded: number };
      const toDataURL = HTMLCanvasElement.prototype.toDataURL;
      w.encoded = 0;
      HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement, ...args: [string?, number?]) {
        w.encoded += 1;
        return toDataURL.apply(this, args);
      };
    });
    await o.page.locator('.image-form .btn', { hasText: 'Перепикселизировать' }).click();
    await expect.poll(() => o.page.evaluate(() => (window as unknown as { encoded: number }).encoded)).toBe(1);
    const again = await resultPixels(o);
    expect(again.colours).toBeLessThanOrEqual(4);
    expect(again.runs.every((run) => run % 32 === 0)).toBe(true);
    expect((await callsOf(o, 'render_generate')).length).toBe(1);
    await o.screenshot('studio-pixel-art');
  });

  it('pixelates an own photo without the image engine', async () => {
    const o = await openStudio(
      studioReplies({ render_status: { ok: MISSING }, 'dialog.open': { ok: '/home/user/cat.png' }, read_image_file: { ok: PHOTO } }),
    );
    await tab(o, 'Пиксель-арт').click();
    await choose(o.page.locator('.pixel-colors'), '8');
    await o.page.locator('.image-form .btn', { hasText: 'Пикселизировать своё фото' }).click();
    await o.page.locator('.studio-result img.result').waitFor();
    const pixels = await resultPixels(o);
    expect(pixels.colours).toBeLessThanOrEqual(8);
    expect(pixels.runs.every((run) => run % 16 === 0)).toBe(true);
    expect(pixels.runs.length).toBeGreaterThan(4);
    expect(await callsOf(o, 'read_image_file')).toEqual([{ path: '/home/user/cat.png' }]);
    expect(await callsOf(o, 'render_generate')).toEqual([]);
  });
});

describe('upscale', () => {
  it('installs the upscaler when missing', async () => {
    const o = await openStudio(
      // The Images tab asks first, then the Upscale tab, then the refresh after the install.
      studioReplies({ render_status: [{ ok: MISSING }, { ok: MISSING }, { ok: READY }], upscale_install: { ok: null } }, { allow_internet: true }),
    );
    await tab(o, 'Улучшение качества').click();
    const card = o.page.locator('.upscale-panel .card.row');
    expect(await card.locator('.sub').innerText()).toContain('Real-ESRGAN (BSD-3)');
    expect(await o.page.locator('.upscale-run').isDisabled()).toBe(true);
    await card.locator('.btn.primary').click();
    await expect.poll(() => card.count()).toBe(0);
    expect(await callsOf(o, 'upscale_install')).toEqual([{}]);
  });

  it('enlarges a chosen picture and saves it', async () => {
    const bigger = pngBase64(8, 8, () => [10, 20, 30, 255]);
    const o = await openStudio(
      studioReplies({
        'dialog.open': { ok: '/home/user/small.png' },
        read_image_file: { ok: PHOTO },
        upscale: { ok: { path: '/data/images/up.png', b64: bigger } },
        'dialog.save': { ok: '/home/user/big.png' },
        cmd_save_b64: { ok: null },
      }),
    );
    await tab(o, 'Улучшение качества').click();
    expect(await o.page.locator('.upscale-run').isDisabled()).toBe(true);
    await o.page.locator('.upscale-panel .btn', { hasText: 'Выбрать изображение' }).click();
    await o.page.locator('.upscale-pair img').first().waitFor();
    await choose(o.page.locator('.upscale-scale'), '2');
    await o.page.locator('.upscale-panel .switch input').check();
    await o.page.locator('.upscale-run').click();
    await o.page.locator('.upscale-save').click();
    await expect.poll(() => toasts(o)).toEqual(['Сохранено: /home/user/big.png']);
    expect(await callsOf(o, 'upscale')).toEqual([{ b64: PHOTO, scale: 2, anime: true }]);
    expect(await callsOf(o, 'dialog.save')).toEqual([[{ defaultPath: 'upscaled.png', filters: [{ name: 'PNG', extensions: ['png'] }] }]]);
    expect(await callsOf(o, 'cmd_save_b64')).toEqual([{ path: '/home/user/big.png', b64: bigger }]);
    expect(await callsOf(o, 'ollama_ps')).toEqual([]);
  });
});

describe('engine tabs', () => {
  const HOUSE = {
    name: 'Дом',
    background: '#102030',
    objects: [
      { type: 'box', size: [2, 1.5, 2], position: [0, 0.75, 0], color: '#c08040' },
      { type: 'cone', size: [3, 1], position: [0, 2, 0], color: '#803020' },
    ],
  };
  const BALL = {
    width: 320,
    height: 240,
    duration: 0.5,
    shapes: [{ type: 'circle', x: 40, y: 120, r: 20, keyframes: [{ t: 0, x: 40 }, { t: 1, x: 280 }] }, { type: 'text', x: 160, y: 30, text: 'Norvala' }],
  };
  const COIN = { kind: 'sfx', duration: 0.6, layers: [{ wave: 'square', freqStart: 988, freqEnd: 1319, length: 0.3 }] };

  async function create(o: OpenedPage, label: string, prompt: string) {
    await tab(o, label).click();
    await o.page.locator('.engine-prompt').fill(prompt);
    await o.page.locator('.engine-create').click();
  }

  const saved = async (o: OpenedPage) => {
    // Encoding can take seconds on a loaded machine.
    await expect.poll(async () => (await callsOf(o, 'cmd_save_b64')).length).toBeGreaterThan(0);
    return (await callsOf(o, 'cmd_save_b64')).at(-1) as { path: string; b64: string };
  };

  it('builds, previews and saves a 3D object as GLB and OBJ', async () => {
    const o = await openStudio(
      studioReplies({ ai_json: { ok: HOUSE }, 'dialog.save': { ok: '/home/user/house' }, cmd_save_b64: { ok: null } }),
    );
    await create(o, '3D', 'домик');
    await o.page.locator('.mesh-preview canvas').waitFor();
    const aiJson = (await callsOf(o, 'ai_json'))[0] as { model: string; system: string; prompt: string };
    expect(aiJson.model).toBe('norvala-core:1.0');
    expect(aiJson.prompt).toBe('домик');
    expect(aiJson.system.startsWith('Ты 3D-дизайнер.')).toBe(true);
    expect(await o.page.locator('.engine-status').innerText()).toBe('Дом · 2 примитивов · модель: norvala-core:1.0');
    const size = await o.page.locator('.mesh-preview canvas').evaluate((node) => [node.clientWidth, node.clientHeight]);
    expect(size[1]).toBe(420);
    await o.page.clock.runFor(100);
    await o.screenshot('studio-mesh');

    await o.page.locator('.save-glb').click();
    const glb = await saved(o);
    expect(decoded(glb.b64).toString('latin1', 0, 4)).toBe('glTF');
    await o.page.locator('.save-obj').click();
    await expect.poll(async () => (await callsOf(o, 'cmd_save_b64')).length).toBe(2);
    const obj = (await callsOf(o, 'cmd_save_b64'))[1] as { b64: string };
    expect(decoded(obj.b64).toString('utf8')).toMatch(/^o \nv /);
    expect(await callsOf(o, 'dialog.save')).toEqual([
      [{ defaultPath: 'Дом.glb', filters: [{ name: 'GLB', extensions: ['glb'] }] }],
      [{ defaultPath: 'Дом.obj', filters: [{ name: 'OBJ', extensions: ['obj'] }] }],
    ]);
  });

  it('releases the preview renderer when the description changes and when the tab closes', async () => {
    const o = await openStudio(studioReplies({ ai_json: { ok: HOUSE } }));
    await o.page.evaluate(() => {
      const w = window as unknown as { released: number };
      w.released = 0;
      type LoseContext = { loseContext(): void };
      const prototype = WebGL2RenderingContext.prototype as unknown as { getExtension(name: string): unknown };
      const getExtension = prototype.getExtension;
      prototype.getExtension = function (this: unknown, name: string) {
        const extension = getExtension.call(this, name) as LoseContext | null;
        if (name === 'WEBGL_lose_context' && extension) {
          const loseContext = extension.loseContext.bind(extension);
          extension.loseContext = () => {
            w.released += 1;
            loseContext();
          };
        }
        return extension;
      };
    });
    const released = () => o.page.evaluate(() => (window as unknown as { released: number }).released);
    await create(o, '3D', 'домик');
    await o.page.locator('.mesh-preview canvas').waitFor();
    await o.page.locator('.engine-create').click();
    await expect.poll(() => callsOf(o, 'ai_json')).toHaveLength(2);
    await expect.poll(released).toBe(1);
    expect(await o.page.locator('.mesh-preview canvas').count()).toBe(1);
    await tab(o, 'Анимация').click();
    await expect.poll(released).toBe(2);
    expect(await o.page.locator('canvas').count()).toBe(0);
  });

  it('loops an animation and records it as WebM', async () => {
    const o = await openStudio(
      studioReplies({ ai_json: { ok: BALL }, 'dialog.save': { ok: '/home/user/ball.webm' }, cmd_save_b64: { ok: null } }),
    );
    await create(o, 'Анимация', 'мяч');
    await o.page.locator('canvas.motion-preview').waitFor();
    expect(await o.page.locator('.engine-status').innerText()).toBe('0.5 с · 30 fps · 2 фигур');
    expect(await o.page.locator('canvas.motion-preview').evaluate((node) => [(node as HTMLCanvasElement).width, (node as HTMLCanvasElement).height])).toEqual([320, 240]);
    expect(((await callsOf(o, 'ai_json'))[0] as { system: string }).system.startsWith('Ты аниматор.')).toBe(true);

    // The recording takes the animation's duration on the page's own clock.
    await o.page.clock.resume();
    await o.page.locator('.save-webm').click();
    const webm = await saved(o);
    expect(decoded(webm.b64).subarray(0, 4).toString('hex')).toBe('1a45dfa3');
    expect(await callsOf(o, 'dialog.save')).toEqual([[{ defaultPath: 'animation.webm', filters: [{ name: 'WEBM', extensions: ['webm'] }] }]]);
  });

  it('synthesizes a sound, draws its waveform and saves it as WAV', async () => {
    const o = await openStudio(
      studioReplies({ ai_json: { ok: COIN }, 'dialog.save': { ok: '/home/user/coin.wav' }, cmd_save_b64: { ok: null } }),
    );
    await create(o, 'Звук и музыка', 'монетка');
    await o.page.locator('canvas.waveform').waitFor();
    expect(await o.page.locator('.engine-status').innerText()).toBe('Звуковой эффект · 1.1 с');
    const drawn = await o.page.locator('canvas.waveform').evaluate((node) => {
      const canvas = node as HTMLCanvasElement;
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      let lit = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit += 1;
      return lit;
    });
    expect(drawn).toBeGreaterThan(1000);

    await o.page.locator('.play-sound').click();
    await o.page.locator('.save-wav').click();
    const wav = decoded((await saved(o)).b64);
    expect(wav.toString('latin1', 0, 4)).toBe('RIFF');
    expect(wav.readUInt32LE(40)).toBe(Math.ceil(44100 * 1.1) * 2);
    expect(await callsOf(o, 'dialog.save')).toEqual([[{ defaultPath: 'sound.wav', filters: [{ name: 'WAV', extensions: ['wav'] }] }]]);
  });

  it.each([
    ['3D', { objects: 5 }, '«objects» должен быть списком', '.mesh-preview', HOUSE],
    ['Анимация', { shapes: [{ keyframes: { t: 0 } }] }, '«keyframes» должен быть списком', '.motion-preview', BALL],
    ['Звук и музыка', { kind: 'sfx', layers: 'boom' }, '«layers» должен быть списком', '.waveform', COIN],
  ])('%s: a description the engine cannot build is an error toast, and the next one works', async (label, broken, message, preview, good) => {
    const o = await openStudio(studioReplies({ ai_json: [{ ok: broken }, { ok: good }] }));
    await create(o, label, 'что-нибудь');
    await expect.poll(() => errorToasts(o)).toEqual([message]);
    expect(await o.page.locator(preview).count()).toBe(0);
    expect(await o.page.locator('.engine-create').isDisabled()).toBe(false);
    await o.page.locator('.engine-create').click();
    await o.page.locator(preview).waitFor();
  });

  it('have no model and no create button without a language model', async () => {
    const o = await openStudio(studioReplies({ ollama_list: { ok: [] } }));
    await tab(o, '3D').click();
    await o.page.locator('.engine-prompt').fill('меч');
    expect(await o.page.locator('.engine-create').isDisabled()).toBe(true);
  });
});

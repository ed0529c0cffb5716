// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from '../../e2e/fake-bridge';
import { orchestratorPage } from './testing';

const ENGINE = { ok: { engine: true, models: ['sd15.safetensors', 'sd-turbo.safetensors'], upscaler: false, dir: '/d' } };
const loaded = (...names: string[]) => ({ ok: { models: names.map((name) => ({ name, size: 1, size_vram: 0 })) } });

async function mediaPage(system: string, replies: FakeReplies) {
  const o = await orchestratorPage({ settings: { system, intel_mode: 'balanced' }, installed: ['qwen3:8b', 'qwen3:4b'], replies });
  (await import('./media')).registerMediaSteps();
  return o;
}

describe('the render step', () => {
  it('writes the image prompt, frees the memory, generates with the turbo model and posts the picture after the answer', async () => {
    const o = await mediaPage('core', {
      render_status: ENGINE,
      ai_complete: { ok: '  a ginger cat on a sofa, soft light, ' + 'detailed, '.repeat(60) },
      ollama_ps: loaded('qwen3:8b', 'qwen3:4b'),
      render_generate: { ok: { path: '/out/Images/cat_1.png', b64: 'UE5H' } },
    });
    expect(await o.run({ text: 'нарисуй кота' })).toEqual({ ok: true });
    const [writer] = o.calls('ai_complete');
    expect(writer).toMatchObject({
      model: 'qwen3:4b',
      system:
        "Convert the user's request into one Stable Diffusion prompt in English: subject, style, lighting, details, comma-separated. Output only the prompt.",
      prompt: 'нарисуй кота',
    });
    const prompt = ('a ginger cat on a sofa, soft light, ' + 'detailed, '.repeat(60)).slice(0, 400);
    expect(o.calls('render_generate')).toEqual([
      {
        req: {
          prompt,
          negative: 'blurry, lowres, watermark, text',
          model: 'sd-turbo.safetensors',
          width: 512,
          height: 512,
          steps: 0,
          cfg: 0,
          seed: -1,
          init_image: '',
          strength: 0,
        },
      },
    ]);
    // Every language model leaves before the generation, the brain too.
    const names = o.names();
    expect(o.calls('ollama_unload').slice(0, 2).map((args) => args.name)).toEqual(['qwen3:8b', 'qwen3:4b']);
    expect(names.indexOf('ollama_unload')).toBeLessThan(names.indexOf('render_generate'));
    expect(o.steps()[0]).toEqual({
      module: 'render',
      title: 'Render',
      status: 'done',
      model: 'sd15.safetensors',
      detail: prompt.slice(0, 80),
    });
    expect(o.sent().content).toBe(
      'нарисуй кота\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n' +
        `[Norvala Render] Изображение создано и показано пользователю (/out/Images/cat_1.png). Промпт: ${prompt}`,
    );
    expect(o.calls('chat_add_message')).toEqual([
      {
        chatId: 5,
        role: 'assistant',
        content: 'Norvala Render · /out/Images/cat_1.png',
        images: ['UE5H'],
        meta: { model: 'Norvala Render', files: ['/out/Images/cat_1.png'] },
      },
    ]);
  });

  it('asks for an icon with its suffix and unloads nothing in singularity', async () => {
    const o = await mediaPage('singularity', {
      ai_json: { ok: { steps: [{ module: 'render', task: 'нарисуй иконку меча' }] } },
      render_status: { ok: { engine: true, models: ['sd15.safetensors'], upscaler: false, dir: '/d' } },
      ai_complete: [{ ok: 'a sword' }, { ok: 'OK' }],
      ollama_ps: loaded('qwen3:8b'),
      render_generate: { ok: { path: '/out/sword.png', b64: 'UE5H' } },
    });
    await o.run({ text: 'нарисуй иконку меча для моей игры в стиле фэнтези' });
    expect(o.calls('render_generate')[0]).toMatchObject({
      req: { prompt: 'a sword, game icon, centered, clean background, high detail', model: 'sd15.safetensors' },
    });
    expect(o.calls('ollama_unload')).toEqual([]);
  });

  it.each([
    { name: 'no engine', status: { engine: false, models: ['sd15.safetensors'], upscaler: false, dir: '' } },
    { name: 'no model', status: { engine: true, models: [], upscaler: false, dir: '' } },
  ])('is skipped with $name and tells the answer how to install it', async ({ status }) => {
    const o = await mediaPage('core', { render_status: { ok: status } });
    await o.run({ text: 'нарисуй кота' });
    expect(o.steps()[0]).toEqual({ module: 'render', title: 'Render', status: 'skip', detail: 'Render не установлен (RO Zeraze)' });
    expect(o.sent().content).toContain(
      '[Norvala Render] Модуль генерации изображений не установлен. Скажи пользователю открыть RO Zeraze → Изображения → Установить.',
    );
    expect(o.calls('render_generate')).toEqual([]);
    expect(o.calls('chat_add_message')).toEqual([]);
  });

  it('marks its step with the engine\'s error and the answer still comes', async () => {
    const o = await mediaPage('core', {
      render_status: ENGINE,
      ai_complete: { ok: 'a cat' },
      render_generate: { err: 'sd: out of memory' },
    });
    expect(await o.run({ text: 'нарисуй кота' })).toEqual({ ok: true });
    expect(o.steps()[0]).toMatchObject({ status: 'error', detail: 'sd: out of memory' });
    expect(o.sent().content).toContain('[Render] Ошибка: sd: out of memory');
  });
});

describe('media files', () => {
  it.each([
    ['Дом с крышей', 'Дом_с_крышей'],
    ['../../etc/passwd', '_etc_passwd'],
    ['a\\b:c', 'a_b_c'],
    ['x'.repeat(60), 'x'.repeat(40)],
    ['модель-1_v2', 'модель-1_v2'],
  ])('%j is saved as %j', async (name, safe) => {
    const { safeFileName } = await import('./media');
    expect(safeFileName(name)).toBe(safe);
  });
});

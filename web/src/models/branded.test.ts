// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

let fake: FakeControl;

/** Fresh page modules over a fake bridge, with the stored settings loaded. */
async function page(stored: Record<string, unknown>, replies: FakeReplies = {}) {
  vi.resetModules();
  fake = installFakeBridge({
    get_settings: { ok: stored },
    save_settings: { ok: null },
    model_create: { ok: null },
    ...replies,
  });
  const settings = await import('../stores/settings');
  await settings.loadSettings();
  return {
    settings,
    branded: await import('./branded'),
    catalog: await import('./catalog'),
    app: await import('../stores/app'),
  };
}

interface Created {
  name: string;
  from: string;
  system: string;
  parameters: Record<string, number>;
}

const created = () => fake.calls.filter((c) => c.name === 'model_create').map((c) => c.args as Created);
const saves = () => fake.calls.filter((c) => c.name === 'save_settings');

const QUALITY =
  'Правила качества: сначала пойми, что нужно пользователю; отвечай точно и по делу; если не уверен — скажи об этом, не выдумывай факты, ссылки и цифры; для сложных задач рассуждай по шагам; код давай полный и рабочий; отвечай на языке пользователя; используй Markdown (заголовки, списки, таблицы, блоки кода).';
const LOCAL =
  'Ты работаешь полностью локально на компьютере пользователя (Linux) и не отправляешь данные в интернет.';
const ABILITIES_START =
  'В приложении Norvala ты умеешь: отвечать на вопросы, писать и объяснять код, переводить тексты, анализировать документы (PDF, DOCX, TXT)';
const ABILITIES_END =
  ', управлять компьютером через инструменты (запуск программ, файлы и папки, громкость, музыка, скриншоты, диагностика Linux), если пользователь это разрешил, запоминать факты о пользователе (инструмент remember) и искать по его базе знаний.';
const who = (name: string) =>
  `Если спрашивают, кто ты, представься как ${name}. Если спрашивают, на чём ты основан, отвечай: «Я модель Norvala, построенная на открытых технологиях и работающая на вашем компьютере».`;

describe('identityPrompt', () => {
  it('introduces core and points it to Pixel for pictures', async () => {
    const { branded, catalog } = await page({});
    expect(branded.identityPrompt(catalog.familyById('core')!).split('\n')).toEqual([
      'Ты — Norvala Core 1.0, модель семейства Norvala. Специализация: универсальная модель для повседневного общения.',
      LOCAL,
      QUALITY,
      ABILITIES_START + ', работать с изображениями через Norvala Pixel' + ABILITIES_END,
      'Ты дружелюбный и внимательный собеседник: объясняешь понятно, с примерами.',
      who('Norvala Core 1.0'),
    ]);
  });

  it('lets kernel see pictures', async () => {
    const { branded, catalog } = await page({});
    const lines = branded.identityPrompt(catalog.familyById('kernel')!).split('\n');
    expect(lines[0]).toBe(
      'Ты — Norvala Kernel 1.0, модель семейства Norvala. Специализация: управление компьютером и автоматизация (видит экран, вызывает инструменты).',
    );
    expect(lines[3]).toBe(ABILITIES_START + ', видеть изображения и скриншоты' + ABILITIES_END);
  });

  it('drops the style line of a family without one', async () => {
    const { branded, catalog } = await page({});
    const lines = branded.identityPrompt(catalog.familyById('cache')!).split('\n');
    expect(lines).toHaveLength(5);
    expect(lines[4]).toBe(who('Norvala Cache 1.0'));
  });

  it('ends with the learned rules and introduces the learned version', async () => {
    const { branded, catalog } = await page({
      learned: { core: { rules: ['Отвечай короче', 'Не используй эмодзи'], version: 1.1, updated: 5, count: 3 } },
    });
    const lines = branded.identityPrompt(catalog.familyById('core')!).split('\n');
    expect(lines[0]).toContain('Norvala Core 1.0,');
    expect(lines.slice(5)).toEqual([
      who('Norvala Core 1.1'),
      'Правила, выученные из отзывов пользователя (соблюдай обязательно):',
      '- Отвечай короче',
      '- Не используй эмодзи',
    ]);
  });
});

describe('makeBrandedModel', () => {
  it('creates the model with the preset and remembers the base', async () => {
    const { branded, catalog, settings } = await page({ brand_bases: { core: 'qwen3:8b' } });
    await branded.makeBrandedModel(catalog.familyById('script')!, 'my-coder:latest');
    expect(created()).toEqual([
      {
        name: 'norvala-script:1.0',
        from: 'my-coder:latest',
        system: branded.identityPrompt(catalog.familyById('script')!),
        parameters: { temperature: 0.2, top_p: 0.8, top_k: 20, repeat_penalty: 1.05 },
      },
    ]);
    expect(settings.currentSettings().brand_bases).toEqual({ core: 'qwen3:8b', script: 'my-coder:latest' });
  });

  it('passes the server error on and leaves the settings alone', async () => {
    const { branded, catalog, settings } = await page({}, { model_create: { err: 'Ollama 500: no space left' } });
    await expect(branded.makeBrandedModel(catalog.familyById('core')!, 'qwen3:8b')).rejects.toBe(
      'Ollama 500: no space left',
    );
    expect(saves()).toEqual([]);
    expect(settings.currentSettings().brand_bases).toEqual({});
  });
});

describe('ensureBrandedModels', () => {
  it('brands every family with a base on the first pass and moves the default model', async () => {
    const { branded, settings } = await page({ default_model: 'qwen3:8b:latest' });
    expect(await branded.ensureBrandedModels(['qwen3:8b:latest', 'qwen3:14b', 'bge-m3'])).toBe(true);
    expect(created().map((c) => [c.name, c.from, c.parameters])).toEqual([
      ['norvala-core:1.0', 'qwen3:8b', { temperature: 0.7, top_p: 0.8, top_k: 20, min_p: 0 }],
      ['norvala-logic:1.0', 'qwen3:14b', { temperature: 0.6, top_p: 0.95, top_k: 20, min_p: 0 }],
    ]);
    const after = settings.currentSettings();
    expect([after.default_model, after.brand_rev, after.brand_bases]).toEqual([
      'norvala-core:1.0',
      2,
      { core: 'qwen3:8b', logic: 'qwen3:14b' },
    ]);
  });

  it.each([
    ['a chosen variant that is not installed gives way to the first installed one', { logic: 'qwen3:14b' }, ['deepseek-r1:14b', 'deepseek-r1:8b'], 'deepseek-r1:8b'],
    ['a chosen trained model is the base as it is named', { logic: 'my-logic:latest' }, ['deepseek-r1:8b', 'my-logic'], 'my-logic:latest'],
  ])('%s', async (_what, variants, installed, base) => {
    const { branded } = await page({ variants, brand_rev: 2 });
    await branded.ensureBrandedModels(installed);
    expect(created().map((c) => [c.name, c.from])).toEqual([['norvala-logic:1.0', base]]);
  });

  it.each([
    ['the branded model is missing', ['qwen3:8b'], { core: 'qwen3:8b' }, {}],
    ['the base changed', ['qwen3:8b', 'my-core', 'norvala-core:1.0'], { core: 'qwen3:8b' }, { core: 'my-core' }],
    ['it was never based', ['qwen3:8b', 'norvala-core:1.0'], {}, {}],
  ])('remakes a model when %s', async (_what, installed, brand_bases, variants) => {
    const { branded } = await page({ brand_rev: 2, brand_bases, variants });
    expect(await branded.ensureBrandedModels(installed)).toBe(true);
    expect(created().map((c) => c.name)).toEqual(['norvala-core:1.0']);
  });

  it('makes nothing, saves nothing and reads no list again when everything is current', async () => {
    const { branded, app } = await page(
      { brand_rev: 2, brand_bases: { core: 'qwen3:8b' } },
      {
        ollama_status: { ok: { running: true, version: '0.9.0', installed: true, exe: null } },
        ollama_list: { ok: [{ name: 'qwen3:8b', size: 1 }, { name: 'norvala-core:1.0:latest', size: 1 }] },
      },
    );
    app.setBrandedModelPass(branded.ensureBrandedModels);
    await app.refreshServer();
    expect(fake.calls.filter((c) => c.name === 'ollama_list')).toHaveLength(1);
    expect(created()).toEqual([]);
    expect(saves()).toEqual([]);
  });

  it('reads the list again after the pass made a model', async () => {
    const { branded, app } = await page(
      {},
      {
        ollama_status: { ok: { running: true, version: '0.9.0', installed: true, exe: null } },
        ollama_list: [{ ok: [{ name: 'qwen3:4b', size: 1 }] }, { ok: [{ name: 'qwen3:4b', size: 1 }, { name: 'norvala-pulse:1.0', size: 1 }] }],
      },
    );
    app.setBrandedModelPass(branded.ensureBrandedModels);
    await app.refreshServer();
    expect(app.getApp().models.map((m) => m.name)).toEqual(['qwen3:4b', 'norvala-pulse:1.0']);
  });

  it('raises the revision even when a family fails, and goes on with the next', async () => {
    const { branded, settings } = await page(
      { default_model: 'qwen3:4b' },
      { model_create: [{ err: 'Ollama 500: boom' }, { ok: null }] },
    );
    expect(await branded.ensureBrandedModels(['qwen3:4b', 'qwen3:8b'])).toBe(true);
    expect(created().map((c) => c.name)).toEqual(['norvala-pulse:1.0', 'norvala-core:1.0']);
    const after = settings.currentSettings();
    expect([after.brand_rev, after.brand_bases, after.default_model]).toEqual([2, { core: 'qwen3:8b' }, 'qwen3:4b']);
  });

  it('answers false when every attempt fails, with the revision raised', async () => {
    const { branded, settings } = await page({}, { model_create: { err: 'Ollama 500: boom' } });
    expect(await branded.ensureBrandedModels(['qwen3:4b'])).toBe(false);
    expect(settings.currentSettings().brand_rev).toBe(2);
  });
});

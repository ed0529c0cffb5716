// @vitest-environment happy-dom
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../e2e/fake-bridge';
import { classifyTask, modeChatOptions, routeModel, type RouteRequest } from './router';

describe('classifyTask', () => {
  it.each([
    ['Привет!', false, false, 'quick'],
    ['Привет!', false, true, 'docs'],
    ['открой блокнот', false, false, 'control'],
    ['Открой блокнот', false, false, 'control'],
    ['пожалуйста, открой блокнот', false, false, 'control'],
    ['переоткрой блокнот', false, false, 'quick'],
    ['open the browser', false, false, 'control'],
    ['reopen the tab', false, false, 'quick'],
    ['напиши функцию на python', false, false, 'code'],
    ['напиши функцию на python', true, false, 'code'],
    ['что на картинке', true, false, 'image'],
    ['что на картинке', true, true, 'image'],
    ['мой код не работает', false, false, 'code'],
    ['Код ошибки 0x80070005', false, false, 'code'],
    ['штрихкод товара', false, false, 'quick'],
    ['сделай мод для сервера', false, false, 'code'],
    ['сделай мод, пожалуйста', false, false, 'code'],
    ['новая модель телефона', false, false, 'quick'],
    ['учу java', false, false, 'code'],
    ['поездка в javaland', false, false, 'quick'],
    ['нарисуй кота', false, false, 'render'],
    ['Draw me a cat', false, false, 'render'],
    ['нарисуй код', false, false, 'render'],
    ['реши уравнение', false, false, 'complex'],
    ['почему ' + 'а'.repeat(40), false, false, 'complex'],
    ['почему ' + 'а'.repeat(39), false, false, 'quick'],
    ['', false, false, 'quick'],
    ['раз два три четыре пять шесть семь восемь', false, false, 'quick'],
    ['раз два три четыре пять шесть семь восемь девять', false, false, 'general'],
    ['😀'.repeat(29), false, false, 'quick'],
    ['😀'.repeat(30), false, false, 'general'],
    ['ага '.repeat(225), false, false, 'general'],
    ['ага '.repeat(226), false, false, 'complex'],
  ])('%j (images %s, kb %s) is %s', (text, images, kb, task) => {
    expect(classifyTask(text, images, kb)).toBe(task);
  });

  it('takes a nine-word question of 70 characters without a pattern as general', () => {
    const question = 'куда поехать отдыхать летом всей большой дружной семьёй, подскажите-ка';
    expect([question.length, question.trim().split(/\s+/).length]).toEqual([70, 9]);
    expect(classifyTask(question, false, false)).toBe('general');
  });
});

function request(patch: Partial<RouteRequest>): RouteRequest {
  return {
    text: 'расскажи о погоде на марсе подробно, с цифрами и сравнениями с землёй',
    images: false,
    kb: false,
    mode: 'auto',
    installed: [],
    variants: {},
    visionTags: [],
    cloud: null,
    ...patch,
  };
}

describe('routeModel', () => {
  it.each([
    [
      'deep puts cluster in front of a quick question',
      { text: 'Привет!', mode: 'deep', installed: ['qwen3:4b', 'qwen3:30b'] },
      { task: 'quick', model: 'qwen3:30b', lid: 'cluster', mode: 'deep' },
    ],
    [
      'instant puts pulse in front of a general question',
      { mode: 'instant', installed: ['qwen3:8b', 'qwen3:4b'] },
      { task: 'general', model: 'qwen3:4b', lid: 'pulse', mode: 'instant' },
    ],
    [
      'auto answers a general question balanced from core',
      { installed: ['qwen3:4b', 'qwen3:8b:latest'] },
      { task: 'general', model: 'qwen3:8b', lid: 'core', mode: 'balanced', reason: 'обычный вопрос' },
    ],
    [
      'auto thinks on a complex task',
      { text: 'реши уравнение', installed: ['qwen3:8b', 'deepseek-r1:8b'] },
      { task: 'complex', model: 'deepseek-r1:8b', lid: 'logic', mode: 'thinking' },
    ],
    [
      'a quick question goes to pulse in instant mode',
      { text: 'Привет!', installed: ['qwen3:8b', 'qwen3:4b'] },
      { task: 'quick', model: 'qwen3:4b', mode: 'instant', reason: 'короткий вопрос' },
    ],
    [
      'a mode other than auto stays',
      { text: 'Привет!', mode: 'agent', installed: ['qwen3:8b'] },
      { task: 'quick', model: 'qwen3:8b', mode: 'agent' },
    ],
    [
      'the fallback list finds script for a general question',
      { installed: ['qwen2.5-coder:7b'] },
      { task: 'general', model: 'qwen2.5-coder:7b', lid: 'script' },
    ],
    [
      'the branded model answers for its family',
      { installed: ['qwen3:8b', 'norvala-core:1.0'] },
      { model: 'norvala-core:1.0', lid: 'core' },
    ],
    [
      'the preferred variant answers for its family',
      { installed: ['deepseek-r1:8b', 'qwen3:14b'], variants: { logic: 'qwen3:14b' }, text: 'реши уравнение' },
      { model: 'qwen3:14b', lid: 'logic' },
    ],
    [
      'control names Linux in its reason',
      { text: 'открой терминал', installed: ['qwen3:8b'] },
      { task: 'control', model: 'qwen3:8b', reason: 'управление Linux' },
    ],
    [
      'a render request warns and answers in words from the fallback list',
      { text: 'нарисуй кота', installed: ['qwen3:4b', 'qwen3:8b'] },
      {
        task: 'render',
        model: 'qwen3:8b',
        lid: 'core',
        warn: 'Генерация картинок работает в системах Core / Razuru / Zuriduruvav и в RO Zeraze.',
        reason: 'генерация изображения',
      },
    ],
    [
      'an image goes to the vision family',
      { text: 'что на картинке', images: true, installed: ['qwen3:8b', 'qwen3-vl:8b'] },
      { task: 'image', model: 'qwen3-vl:8b', lid: 'pixel', helper: null, warn: null },
    ],
    [
      'an image without any vision model warns and answers from the fallback list',
      { text: 'что на картинке', images: true, installed: ['qwen3:8b'] },
      {
        task: 'image',
        model: 'qwen3:8b',
        lid: 'core',
        warn: 'Для изображений нужна Norvala Pixel или Kernel (модель со зрением).',
      },
    ],
    [
      'an image goes to another installed vision model when no vision family is installed',
      { text: 'что на картинке', images: true, installed: ['qwen3:8b', 'llava:7b'], visionTags: ['llava:7b'] },
      { task: 'image', model: 'llava:7b', lid: null, warn: null },
    ],
    [
      'code with an image gets a vision helper',
      {
        text: 'почини код',
        images: true,
        installed: ['qwen2.5-coder:7b', 'qwen3-vl:4b'],
        visionTags: ['qwen3-vl:4b'],
      },
      { task: 'code', model: 'qwen2.5-coder:7b', lid: 'script', helper: 'qwen3-vl:4b', warn: null },
    ],
    [
      'code with an image and no vision model warns and keeps the model',
      { text: 'почини код', images: true, installed: ['qwen2.5-coder:7b'] },
      {
        task: 'code',
        model: 'qwen2.5-coder:7b',
        helper: null,
        warn: 'Для изображений нужна Norvala Pixel или Kernel (модель со зрением).',
      },
    ],
    [
      'code with an image needs no helper when the chosen model sees',
      {
        text: 'почини код',
        images: true,
        installed: ['qwen2.5-coder:7b:latest', 'qwen3-vl:4b'],
        visionTags: ['qwen2.5-coder:7b', 'qwen3-vl:4b'],
      },
      { task: 'code', model: 'qwen2.5-coder:7b', helper: null, warn: null },
    ],
    [
      'a cloud pixel model counts as a vision model',
      {
        text: 'почини код',
        images: true,
        installed: ['qwen3:8b'],
        cloud: { script: 'gpt-4o', pixel: 'gpt-4o' },
      },
      { task: 'code', model: 'cloud:gpt-4o', lid: 'script', helper: null, warn: null },
    ],
    [
      'a cloud pixel model helps a local one',
      { text: 'почини код', images: true, installed: ['qwen2.5-coder:7b'], cloud: { pixel: 'gpt-4o' } },
      { model: 'qwen2.5-coder:7b', helper: 'cloud:gpt-4o' },
    ],
    [
      'a mapped family answers from the cloud before a local model',
      { installed: ['qwen3:8b'], cloud: { core: 'gpt-4o-mini', pulse: '' } },
      { model: 'cloud:gpt-4o-mini', lid: 'core' },
    ],
    [
      'a cloud map alone gives its only entry',
      { cloud: { core: 'gpt-4o-mini' } },
      { model: 'cloud:gpt-4o-mini', lid: 'core' },
    ],
    [
      'a cloud map alone gives its first named entry',
      { cloud: { bit: '', wave: 'whisper-1', audio: 'x' } },
      { model: 'cloud:whisper-1', lid: 'wave' },
    ],
    [
      'any installed chat model is the last resort',
      { installed: ['nomic-embed-text', 'bge-m3:latest', 'llama3:8b'] },
      { model: 'llama3:8b', lid: null },
    ],
  ] as const)('%s', (_what, patch, expected) => {
    expect(routeModel(request(patch))).toMatchObject(expected);
  });

  it.each([
    ['nothing installed and no cloud map', {}],
    ['only embedding models', { installed: ['nomic-embed-text', 'bge-m3'] }],
    ['a cloud map without names', { cloud: { core: '' } }],
  ])('is none with %s', (_what, patch) => {
    expect(routeModel(request(patch))).toBeNull();
  });
});

describe('routeModel under a policy that hides families', () => {
  let router: typeof import('./router');
  const route = (patch: Partial<RouteRequest>) => router.routeModel(request(patch));

  beforeAll(async () => {
    vi.resetModules();
    installFakeBridge({
      admin_status: { ok: false },
      policy_current: { ok: { published: { core: false, pixel: false }, version: 1, policy_url: '' } },
      policy_fetch: { ok: null },
    });
    const policy = await import('../stores/policy');
    router = await import('./router');
    await policy.loadPolicy();
  });

  it('gives a hidden family no tag, installed or mapped', () => {
    expect(route({ installed: ['qwen3:8b', 'qwen3:4b'] })?.model).toBe('qwen3:4b');
    expect(route({ installed: ['qwen3:4b'], cloud: { core: 'gpt-4o' } })?.model).toBe('qwen3:4b');
    expect(route({ cloud: { core: 'gpt-4o', logic: 'o3' } })).toMatchObject({ model: 'cloud:o3', lid: 'logic' });
  });

  it('passes over a hidden vision family', () => {
    const image = { text: 'что на картинке', images: true, visionTags: [] };
    expect(route({ ...image, installed: ['qwen3-vl:8b', 'qwen3:4b'] })).toMatchObject({
      model: 'qwen3-vl:8b',
      lid: 'kernel',
    });
    expect(route({ ...image, installed: ['qwen2.5vl:7b', 'qwen3:4b'] })).toMatchObject({
      model: 'qwen3:4b',
      warn: 'Для изображений нужна Norvala Pixel или Kernel (модель со зрением).',
    });
  });

  it('does not fall back to a model of a hidden family', () => {
    expect(route({ installed: ['qwen3:8b', 'nomic-embed-text'] })).toBeNull();
    expect(route({ installed: ['qwen3:8b', 'llama3:8b'] })?.model).toBe('llama3:8b');
  });
});

describe('modeChatOptions', () => {
  it.each([
    ['agent', 4096, { think: false, num_ctx: 8192 }],
    ['agent', 32768, { think: false, num_ctx: 32768 }],
    ['instant', 8192, { think: false, num_ctx: 4096 }],
    ['instant', 2048, { think: false, num_ctx: 2048 }],
    ['balanced', 8192, { think: false }],
    ['thinking', 8192, { think: true }],
    ['deep', 8192, { think: true, num_ctx: 16384 }],
    ['deep', 65536, { think: true, num_ctx: 65536 }],
  ])('%s with num_ctx %i', (mode, numCtx, options) => {
    expect(modeChatOptions(mode, numCtx)).toStrictEqual(options);
  });
});

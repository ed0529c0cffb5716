import { describe, expect, it } from 'vitest';
import type { MessageRow } from '../../api/types';
import { defaultSettings, type Settings } from '../../stores/settings';
import { attachmentKind, composeMessage, cutDocument, documentLimit } from './attachments';
import { metaLine, regeneration, MODULE_BLOCK_MARK } from './messageLogic';
import { pickerButton, pickerEntries, pillValues } from './modelChoice';
import {
  CLOUD_BACKOFF_MS,
  cloudUsable,
  isCloudConnectionError,
  planSingleModelSend,
  type PlanInput,
} from './sendPlan';
import { defaultModelFor } from '../../models/defaultModel';

const settingsWith = (patch: Partial<Settings>): Settings => ({ ...defaultSettings(), ...patch }) as Settings;

describe('attachments', () => {
  it.each([
    ['/home/u/photo.PNG', 'image'],
    ['C:\\Users\\u\\shot.jpeg', 'image'],
    ['/home/u/report.pdf', 'doc'],
    ['/home/u/png', 'doc'],
    ['/home/u/Makefile', 'doc'],
    ['/home/u/archive.tar.gz', 'doc'],
    ['/home/u/.webp', 'image'],
  ])('%s is a %s', (path, kind) => {
    expect(attachmentKind(path)).toBe(kind);
  });

  it.each([
    [8192, 16384],
    [1024, 4000],
    [2000, 4000],
    [2001, 4002],
  ])('num_ctx %i lets a document keep %i characters', (numCtx, limit) => {
    expect(documentLimit(numCtx)).toBe(limit);
    const cut = cutDocument('x'.repeat(20000), numCtx);
    expect(cut).toBe('x'.repeat(limit) + '\n…[обрезано]');
    expect(cutDocument('x'.repeat(limit), numCtx)).toBe('x'.repeat(limit));
  });

  it('a message of one document and no text asks about the image and carries the block', () => {
    expect(composeMessage('', [{ kind: 'doc', name: 'a.txt', text: 'строка' }], 8192)).toBe(
      'Что на изображении?\n\n[Документ: a.txt]\n```\nстрока\n```',
    );
  });
});

const LOCAL = ['qwen3:8b', 'qwen3-vl:8b', 'mystery:7b', 'bge-m3'];

function plan(patch: Partial<PlanInput> & { settings: Settings }) {
  return planSingleModelSend({
    message: 'расскажи о погоде на марсе подробно, с цифрами и сравнениями с землёй',
    images: 0,
    kb: false,
    installed: LOCAL,
    visionTags: ['qwen3-vl:8b'],
    toolTags: ['qwen3:8b'],
    cloudUsable: false,
    defaultModel: 'qwen3:8b',
    ...patch,
  });
}

describe('options of each send path', () => {
  it('routed: the route picks the model; its mode gives think and the context', () => {
    const result = plan({ settings: settingsWith({ auto_route: true, intel_mode: 'deep', tools: false }) });
    expect(result.ok && [result.route.model, result.opts]).toEqual([
      'qwen3:8b',
      { model: 'qwen3:8b', think: true, tools: false, use_kb: false, language: 'ru', num_ctx: 16384, identity: '' },
    ]);
  });

  it('routed to the cloud: tools on and the family identity sent', () => {
    const settings = settingsWith({ cloud_enabled: true, cloud_map: { core: 'big-model' }, tools: false });
    const result = plan({ settings, cloudUsable: true });
    expect(result.ok && result.opts.model).toBe('cloud:big-model');
    expect(result.ok && result.opts.tools).toBe(true);
    expect(result.ok && result.opts.identity).toContain('Ты — Norvala Core');
  });

  it('cloud on but unusable: no cloud map, so a local model answers', () => {
    const settings = settingsWith({ cloud_enabled: true, cloud_map: { core: 'big-model' } });
    const result = plan({ settings, cloudUsable: false });
    expect(result.ok && result.opts.model).toBe('qwen3:8b');
  });

  it('auto_route off with a cloud default keeps that default while the cloud is usable', () => {
    const settings = settingsWith({
      auto_route: false,
      cloud_enabled: true,
      cloud_map: { logic: 'thinker' },
      default_model: 'cloud:thinker',
    });
    const result = plan({ settings, cloudUsable: true, defaultModel: 'cloud:thinker' });
    expect(result.ok && [result.route.model, result.route.lid]).toEqual(['cloud:thinker', 'logic']);
  });

  it('manual: the default model answers, and a vision helper describes the images', () => {
    const settings = settingsWith({ system: 'manual', auto_route: false, intel_mode: 'auto', tools: false });
    const result = plan({ settings, images: 1, message: 'что на картинке' });
    expect(result.ok && [result.route.model, result.route.mode, result.helper, result.route.reason]).toEqual([
      'qwen3:8b',
      'balanced',
      'qwen3-vl:8b',
      '',
    ]);
  });

  it('manual without any vision model refuses an image', () => {
    const settings = settingsWith({ system: 'manual', auto_route: false });
    expect(plan({ settings, images: 1, visionTags: [] })).toEqual({
      ok: false,
      error: 'qwen3:8b: нужна модель со зрением — Norvala Pixel',
    });
  });

  it.each([
    ['the tools setting', { tools: true }, 'как дела', ['qwen3:8b'], true],
    ['a control task with a permission and a tools model', { tools: false, allow_control: true }, 'открой блокнот', ['qwen3:8b'], true],
    ['a control task without permission', { tools: false }, 'открой блокнот', ['qwen3:8b'], false],
    ['a control task on a model without tools', { tools: false, allow_files: true }, 'открой блокнот', [], false],
  ])('tools from %s', (_name, patch, message, toolTags, tools) => {
    const settings = settingsWith({ system: 'manual', auto_route: false, ...patch });
    const result = plan({ settings, message, toolTags });
    expect(result.ok && result.opts.tools).toBe(tools);
  });

  it('the default model falls back to the core tag, then to the first chat model', () => {
    expect(defaultModelFor(settingsWith({ default_model: 'x:1' }), LOCAL)).toBe('x:1');
    expect(defaultModelFor(settingsWith({}), LOCAL)).toBe('qwen3:8b');
    expect(defaultModelFor(settingsWith({}), ['bge-m3', 'nomic-embed-text', 'mystery:7b'])).toBe('mystery:7b');
    expect(defaultModelFor(settingsWith({}), ['bge-m3'])).toBeNull();
  });
});

describe('cloud back-off', () => {
  it.each([
    ['Нет связи с сервером', true],
    ['error sending request for url', true],
    ['operation TIMED OUT', true],
    ['DNS lookup failed', true],
    ['Connection refused', true],
    ['Cloud 401: invalid key', false],
  ])('%j is a connection error: %s', (error, expected) => {
    expect(isCloudConnectionError(error)).toBe(expected);
  });

  it('keeps the cloud unusable until the deadline has passed', () => {
    const settings = settingsWith({ cloud_enabled: true, allow_internet: true });
    const deadline = 1000 + CLOUD_BACKOFF_MS;
    expect(cloudUsable(settings, true, deadline, deadline)).toBe(false);
    expect(cloudUsable(settings, true, deadline + 1, deadline)).toBe(true);
    expect(cloudUsable(settings, false, deadline + 1, deadline)).toBe(false);
    expect(cloudUsable(settingsWith({ cloud_enabled: true }), true, deadline + 1, deadline)).toBe(false);
  });
});

describe('model picker and pill', () => {
  const installed = ['qwen3:8b', 'norvala-core:1.0', 'mystery:7b', 'bge-m3', 'mine:1'];
  const custom = [{ tag: 'mine:1', name: 'Мой', icon: 'script', desc: '', base: 'qwen3:8b' }];

  it('lists systems, the group, cloud, families, custom and other models with their marks', () => {
    const settings = settingsWith({
      system: 'manual',
      auto_route: false,
      default_model: 'mystery:7b',
      cloud_enabled: true,
      cloud_map: { logic: 'thinker', pulse: '' },
      custom_models: custom,
    });
    const entries = pickerEntries(settings, installed, (feature) => feature !== 'sys:singularity');
    expect(entries.map((entry) => [entry.kind, entry.name, entry.sub, entry.marked])).toEqual([
      ['system', 'Norvala Core 1.0', 'Универсальная система для обычных и слабых ПК: модули загружаются по очереди', false],
      ['system', 'Norvala Razuru 1.0', expect.any(String), false],
      ['group', 'Отдельная модель', '', false],
      ['cloud', 'Norvala Logic', 'Norvala Cloud', false],
      ['family', 'Norvala Core 1.0', 'Стандарт · 8B', false],
      ['custom', 'Мой', 'qwen3:8b', false],
      ['other', 'mystery:7b', '', true],
    ]);
    expect(entries[4].choose).toEqual({ system: 'manual', auto_route: false, default_model: 'norvala-core:1.0' });
    expect(entries[0].choose).toEqual({ system: 'core', auto_route: true });
  });

  it('offers the models screen when nothing is installed', () => {
    const entries = pickerEntries(settingsWith({}), ['bge-m3'], () => true);
    expect(entries.map((entry) => entry.kind)).toEqual(['system', 'system', 'system', 'group', 'empty']);
  });

  it.each([
    [{ system: 'fusion' }, 'fusion', 'Norvala Razuru'],
    [{ system: 'manual', auto_route: false, default_model: 'norvala-core:1.0' }, 'core', 'Core 1.0'],
    [{ system: 'manual', auto_route: true, default_model: 'norvala-core:1.0' }, 'core', 'norvala-core:1.0'],
    [{ system: 'manual', auto_route: false, default_model: 'mine:1', custom_models: custom }, 'script', 'Мой'],
    [{ system: 'manual', default_model: '' }, 'core', ''],
  ])('the picker button for %j', (patch, icon, name) => {
    expect(pickerButton(settingsWith(patch as Partial<Settings>))).toEqual({ icon, name });
  });

  it.each([
    [{ system: 'manual' }, null, ['auto', 'Norvala Auto', 'модель выбирается под каждую задачу']],
    [{ system: 'core' }, null, ['core', 'Norvala Core 1.0', expect.stringContaining('Универсальная')]],
    [
      { system: 'manual', auto_route: true },
      { task: 'code', model: 'qwen3:8b', lid: 'core', mode: 'balanced', reason: 'программирование', helper: null, warn: null },
      ['core', 'Norvala Core 1.0', 'Auto · программирование · Balanced'],
    ],
    [
      { system: 'manual', auto_route: false },
      { task: 'general', model: 'odd:1', lid: null, mode: 'thinking', reason: '', helper: null, warn: null },
      ['core', 'odd:1', 'Thinking'],
    ],
    [{ system: 'manual', auto_route: false, default_model: 'qwen3:8b' }, null, ['core', 'Norvala Core 1.0', 'Стандарт · 8B']],
  ])('the pill for %j', (patch, route, expected) => {
    const pill = pillValues(settingsWith(patch as Partial<Settings>), route as never);
    expect([pill.icon, pill.name, pill.explanation]).toEqual(expected);
  });
});

const row = (id: number, role: string, content = '', meta: MessageRow['meta'] = null): MessageRow => ({
  id,
  role,
  content,
  thinking: '',
  images: [],
  meta,
  created_at: 0,
});

describe('message view', () => {
  it.each([
    [{ model: 'qwen3:8b', tokens: 18, tps: 31.5 }, 'Norvala Core 1.0 · 18 ток. · 31.5 ток/с'],
    [{ model: 'odd:1', tokens: 0, tps: 0, stopped: true }, 'odd:1 · остановлено'],
    [{ model: 'norvala-logic:1.0', tokens: 5 }, 'Norvala Logic 1.0 · 5 ток.'],
    [null, ''],
  ])('meta line of %j', (meta, line) => {
    expect(metaLine(meta, settingsWith({}))).toBe(line);
  });

  it('a regeneration removes the question and everything after it, and drops the module notes', () => {
    const messages = [
      row(1, 'user', 'первый'),
      row(2, 'assistant'),
      row(3, 'user', 'вопрос' + MODULE_BLOCK_MARK + '[Logic] итог'),
      row(4, 'assistant'),
      row(5, 'assistant', '[результат]'),
      row(6, 'assistant', '[проверка]'),
    ];
    expect(regeneration(messages)).toEqual({ remove: [3, 4, 5, 6], question: 'вопрос' });
    expect(regeneration([row(1, 'user', 'только вопрос')])).toEqual({ remove: [1], question: 'только вопрос' });
    expect(regeneration([row(2, 'assistant')])).toBeNull();
  });
});

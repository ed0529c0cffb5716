// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';
import type { FeedbackRow } from '../api/types';

let fake: FakeControl;

/** Fresh page modules over a fake bridge, with the stored settings loaded and the installed
 * models in the application store. */
async function page(stored: Record<string, unknown>, installed: string[], replies: FakeReplies) {
  vi.resetModules();
  fake = installFakeBridge({
    get_settings: { ok: stored },
    save_settings: { ok: null },
    model_create: { ok: null },
    feedback_mark_used: { ok: null },
    ai_json: { ok: { rules: ['Отвечай короче'] } },
    ...replies,
  });
  const settings = await import('../stores/settings');
  await settings.loadSettings();
  const app = await import('../stores/app');
  app.setApp({
    models: installed.map((name) => ({
      name,
      size: 1,
      family: '',
      parameter_size: '',
      quantization: '',
      modified_at: '',
    })),
  });
  return { settings, learner: await import('./learner') };
}

function row(id: number, model: string, patch: Partial<FeedbackRow> = {}): FeedbackRow {
  return {
    id,
    model,
    rating: 1,
    comment: '',
    question: `вопрос ${id}`,
    answer: `ответ ${id}`,
    used: false,
    created_at: 1000 - id,
    ...patch,
  };
}

const rows = (ids: number[], model = 'qwen3:8b') => ids.map((id) => row(id, model));
const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);
const callsOf = (name: string) => fake.calls.filter((c) => c.name === name).map((c) => c.args);
const analystCall = () => callsOf('ai_json')[0] as { model: string; system: string; prompt: string };
const marked = () => callsOf('feedback_mark_used').map((args) => (args as { ids: number[] }).ids);

describe('learnFromFeedback', () => {
  it('waits for three ratings unless forced', async () => {
    const { learner, settings } = await page({}, ['qwen3:8b'], { list_feedback: { ok: rows([1, 2]) } });
    expect(await learner.learnFromFeedback('core')).toBeNull();
    expect(callsOf('ai_json')).toEqual([]);
    expect(await learner.learnFromFeedback('core', true)).toBe('1.1');
    expect(settings.currentSettings().learned.core).toMatchObject({ rules: ['Отвечай короче'], version: 1.1, count: 2 });
    expect(marked()).toEqual([[1, 2]]);
  });

  it('shows the analyst the 25 newest of thirty ratings and uses all thirty', async () => {
    const feedback = [
      ...rows(range(1, 15)),
      row(90, 'llama3:8b'),
      row(91, 'qwen3:8b', { used: true }),
      ...rows(range(16, 15), 'norvala-core:1.0'),
    ];
    const { learner, settings } = await page(
      { learned: { core: { rules: ['Старое правило'], version: 1.1, updated: 1, count: 4 } } },
      ['qwen3:8b', 'deepseek-r1:8b'],
      { list_feedback: { ok: feedback } },
    );
    expect(await learner.learnFromFeedback('core')).toBe('1.2');
    const { model, prompt } = analystCall();
    expect(model).toBe('deepseek-r1:8b');
    expect(prompt.startsWith('Текущие правила:\n- Старое правило\n\nНовые отзывы:\n1. Оценка: ХОРОШО\n')).toBe(true);
    expect(prompt).toContain('\n\n25. Оценка: ХОРОШО\nВопрос: вопрос 25\nОтвет модели: ответ 25');
    expect(prompt).not.toContain('26. Оценка');
    expect(prompt).not.toContain('вопрос 90');
    const learned = settings.currentSettings().learned.core;
    expect([learned.version, learned.count]).toEqual([1.2, 34]);
    expect(marked()).toEqual([range(1, 30)]);
  });

  it('counts ratings of a constructor model for no family', async () => {
    const { learner } = await page(
      { custom_models: [{ tag: 'nova:latest', name: 'Nova', icon: 'core', desc: '', base: 'qwen3:8b' }] },
      ['qwen3:8b'],
      { list_feedback: { ok: [...rows([1, 2, 3], 'nova:latest'), row(4, 'qwen3:8b')] } },
    );
    expect(await learner.learnFromFeedback('core')).toBeNull();
    expect(await learner.learnFromFeedback('core', true)).toBe('1.1');
    expect(marked()).toEqual([[4]]);
  });

  it('writes the analyst prompts exactly, with comments and cut texts', async () => {
    const { learner } = await page({}, ['qwen3:8b'], {
      list_feedback: {
        ok: [
          row(7, 'qwen3:8b', { rating: -1, comment: 'слишком длинно', question: 'в'.repeat(301), answer: 'о'.repeat(600) }),
          row(8, 'qwen3:8b', { rating: 0, question: 'q', answer: 'о'.repeat(601) }),
        ],
      },
    });
    await learner.learnFromFeedback('core', true);
    const { system, prompt } = analystCall();
    expect(system).toBe(
      'Ты улучшаешь ассистента Norvala Core. По отзывам пользователя сформулируй короткие конкретные правила поведения (что делать и чего избегать), чтобы ответы нравились пользователю больше. Учитывай и хорошие оценки (что сохранить), и плохие (что исправить). Объедини с текущими правилами, убери дубли и противоречия, не больше 12 правил, каждое до 20 слов. Ответ JSON: {"rules":["..."]}',
    );
    expect(prompt).toBe(
      'Текущие правила:\n(нет)\n\nНовые отзывы:\n' +
        `1. Оценка: ПЛОХО, комментарий: «слишком длинно»\nВопрос: ${'в'.repeat(300)}…\nОтвет модели: ${'о'.repeat(600)}` +
        `\n\n2. Оценка: ПЛОХО\nВопрос: q\nОтвет модели: ${'о'.repeat(600)}…`,
    );
  });

  it.each([
    ['trims the rules and drops short and non-text ones', { rules: ['ok', '  Отвечай короче  ', 7, 'abc '] }, ['Отвечай короче']],
    ['keeps the first twelve', { rules: range(1, 14).map((n) => `Правило ${n}`) }, range(1, 12).map((n) => `Правило ${n}`)],
  ])('%s', async (_what, reply, rules) => {
    const { learner, settings } = await page({}, ['qwen3:8b'], {
      list_feedback: { ok: rows([1]) },
      ai_json: { ok: reply },
    });
    await learner.learnFromFeedback('core', true);
    expect(settings.currentSettings().learned.core.rules).toEqual(rules);
  });

  it.each([
    ['no rules list', { advice: ['Отвечай короче'] }],
    ['no usable rule', { rules: ['ok', '   '] }],
    ['no object', 'Отвечай короче'],
  ])('fails on a reply with %s and keeps the ratings unused', async (_what, reply) => {
    const { learner, settings } = await page({}, ['qwen3:8b'], {
      list_feedback: { ok: rows([1, 2, 3]) },
      ai_json: { ok: reply },
    });
    await expect(learner.learnFromFeedback('core')).rejects.toThrow('Аналитик не вернул правил');
    expect(settings.currentSettings().learned).toEqual({});
    expect(marked()).toEqual([]);
    expect(learner.isLearning()).toBe(false);
  });

  it('passes an analyst failure on', async () => {
    const { learner } = await page({}, ['qwen3:8b'], {
      list_feedback: { ok: rows([1]) },
      ai_json: { err: 'Ollama 404: model not found' },
    });
    await expect(learner.learnFromFeedback('core', true)).rejects.toBe('Ollama 404: model not found');
    expect(marked()).toEqual([]);
  });

  it('raises versions by exactly one tenth', async () => {
    const { learner, settings } = await page(
      { learned: { core: { rules: [], version: 1.2, updated: 1, count: 2 } } },
      ['qwen3:8b'],
      { list_feedback: { ok: rows([1]) } },
    );
    expect(await learner.learnFromFeedback('core', true)).toBe('1.3');
    expect(settings.currentSettings().learned.core.version).toBe(1.3);
    expect(await learner.learnFromFeedback('core', true)).toBe('1.4');
    expect(settings.currentSettings().learned.core.version).toBe(1.4);
  });

  it.each([
    ['the first installed analyst family', {}, ['qwen3:4b', 'qwen3:8b', 'qwen2.5-coder:7b'], 'qwen3:8b'],
    ['a mapped cloud model while the cloud is on', { cloud_enabled: true, cloud_map: { cluster: 'gpt-4o' } }, ['qwen3:4b', 'qwen2.5-coder:7b'], 'cloud:gpt-4o'],
    ['a local model while the cloud is off', { cloud_enabled: false, cloud_map: { cluster: 'gpt-4o' } }, ['qwen3:4b', 'qwen2.5-coder:7b'], 'qwen3:4b'],
    ['the learning family itself', {}, ['qwen2.5-coder:7b'], 'qwen2.5-coder:7b'],
    ['an analyst family by its branded model', {}, ['norvala-logic:1.0', 'qwen2.5-coder:7b'], 'norvala-logic:1.0'],
  ])('asks %s', async (_what, stored, installed, analyst) => {
    const { learner } = await page(stored, installed, { list_feedback: { ok: rows([1], 'qwen2.5-coder:7b') } });
    await learner.learnFromFeedback('script', true);
    expect(analystCall().model).toBe(analyst);
  });

  it('fails without any model to analyse with', async () => {
    const { learner } = await page({}, ['llama3:8b'], { list_feedback: { ok: rows([1], 'qwen2.5-coder:7b') } });
    await expect(learner.learnFromFeedback('script', true)).rejects.toThrow('Нет модели для анализа отзывов');
    expect(callsOf('ai_json')).toEqual([]);
  });

  it('remakes the branded model with the new rules before marking the ratings', async () => {
    const { learner } = await page({ brand_bases: { core: 'qwen3:8b' } }, ['qwen3:8b', 'norvala-core:1.0'], {
      list_feedback: { ok: rows([1, 2, 3]) },
    });
    expect(await learner.learnFromFeedback('core')).toBe('1.1');
    const made = callsOf('model_create') as { name: string; from: string; system: string }[];
    expect(made.map((m) => [m.name, m.from])).toEqual([['norvala-core:1.0', 'qwen3:8b']]);
    expect(made[0].system.endsWith('соблюдай обязательно):\n- Отвечай короче')).toBe(true);
    expect(made[0].system).toContain('представься как Norvala Core 1.1.');
    const writes = fake.calls.map((c) => c.name).filter((name) => !['list_feedback', 'ai_json', 'get_settings'].includes(name));
    expect(writes).toEqual(['save_settings', 'model_create', 'save_settings', 'feedback_mark_used']);
  });

  it.each([
    ['it has no base', {}, ['qwen3:8b', 'norvala-core:1.0']],
    ['it is not installed', { brand_bases: { core: 'qwen3:8b' } }, ['qwen3:8b']],
  ])('remakes no branded model when %s', async (_what, stored, installed) => {
    const { learner } = await page(stored, installed, { list_feedback: { ok: rows([1]) } });
    await learner.learnFromFeedback('core', true);
    expect(callsOf('model_create')).toEqual([]);
    expect(marked()).toEqual([[1]]);
  });

  it('keeps the new rules but the ratings unused when the remake fails', async () => {
    const { learner, settings } = await page({ brand_bases: { core: 'qwen3:8b' } }, ['qwen3:8b', 'norvala-core:1.0'], {
      list_feedback: { ok: rows([1]) },
      model_create: { err: 'Ollama 500: no space left' },
    });
    await expect(learner.learnFromFeedback('core', true)).rejects.toBe('Ollama 500: no space left');
    expect(settings.currentSettings().learned.core.version).toBe(1.1);
    expect(marked()).toEqual([]);
  });

  it('runs one pass at a time', async () => {
    const { learner } = await page({}, ['qwen3:8b'], {
      list_feedback: { ok: rows([1, 2, 3]) },
      ai_json: { ok: { rules: ['Отвечай короче'] }, delay: 20 },
    });
    const first = learner.learnFromFeedback('core');
    expect(learner.isLearning()).toBe(true);
    expect(await learner.learnFromFeedback('core', true)).toBeNull();
    expect(await learner.learnFromFeedback('logic', true)).toBeNull();
    expect(await first).toBe('1.1');
    expect(learner.isLearning()).toBe(false);
    expect(callsOf('list_feedback')).toHaveLength(1);
  });
});

describe('autoLearn', () => {
  it.each([
    ['a new version', {}, { ok: rows([1, 2, 3]) }, ['Norvala Core улучшилась по вашим отзывам: версия 1.1']],
    ['an error', {}, { err: 'database is locked' }, ['Обучение Norvala Core: database is locked']],
    ['too few ratings', {}, { ok: rows([1, 2]) }, []],
    ['learning switched off', { auto_learn: false }, { ok: rows([1, 2, 3]) }, []],
  ])('tells of %s', async (_what, stored, feedback, notices) => {
    const { learner } = await page(stored, ['qwen3:8b'], { list_feedback: feedback });
    const notify = vi.fn();
    await learner.autoLearn('norvala-core:1.0', notify);
    expect(notify.mock.calls.map(([text]) => text)).toEqual(notices);
  });

  it('does nothing for a model of no family', async () => {
    const { learner } = await page({}, ['llama3:8b'], { list_feedback: { ok: rows([1, 2, 3], 'llama3:8b') } });
    const notify = vi.fn();
    await learner.autoLearn('llama3:8b', notify);
    expect(notify).not.toHaveBeenCalled();
    expect(fake.calls.map((c) => c.name)).not.toContain('list_feedback');
  });
});

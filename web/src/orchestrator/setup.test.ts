// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { orchestratorPage } from './testing';
import { OrchestratorSystems } from './systems';

const system = (id: string) => OrchestratorSystems.find((candidate) => candidate.id === id)!;

describe('the system of a run', () => {
  it.each([
    { requested: 'fusion', hidden: ['sys:fusion'], used: 'core' },
    { requested: 'singularity', hidden: [], used: 'singularity' },
    { requested: 'core', hidden: ['sys:core'], used: 'fusion' },
    { requested: 'fusion', hidden: ['sys:core', 'sys:fusion', 'sys:singularity'], used: 'core' },
    { requested: 'nonsense', hidden: [], used: 'core' },
  ])('$requested with $hidden hidden runs as $used', async ({ requested, hidden, used }) => {
    const o = await orchestratorPage({ hidden, settings: { system: requested } });
    expect(await o.run()).toEqual({ ok: true });
    expect(o.entry()?.system).toBe(used);
  });
});

describe('autoMode', () => {
  it.each([
    ['quick', 2, 'instant'],
    ['general', 5, 'instant'],
    ['general', 6, 'balanced'],
    ['control', 3, 'agent'],
    ['complex', 3, 'thinking'],
    ['code', 12, 'balanced'],
  ] as const)('%s with %i words → %s', async (taskClass, words, mode) => {
    const o = await orchestratorPage();
    expect(o.setup.autoMode(taskClass, words)).toBe(mode);
  });

  it('answers a greeting and a short general question instantly, and a control message as an agent', async () => {
    const o = await orchestratorPage({ settings: { system: 'fusion' }, installed: ['qwen3:8b', 'qwen3-vl:4b'] });
    await o.run({ text: 'Привет, Norvala' });
    expect(o.entry()?.mode).toBe('instant');
    expect(o.sent().opts).toMatchObject({ num_ctx: 4096, max_rounds: 2, tools: false, options: { num_predict: 512, temperature: 0.6 } });
    // No planner in the instant mode.
    expect(o.calls('ai_json')).toEqual([]);

    const fiveWords = 'Объясните особенности средиземноморской гастрономической традиции';
    expect([fiveWords.split(' ').length, fiveWords.length >= 60]).toEqual([5, true]);
    await o.run({ chatId: 6, text: fiveWords });
    expect(o.entry(6)?.mode).toBe('instant');

    await o.run({ chatId: 7, text: 'открой браузер и найди расписание', toolTags: ['qwen3-vl:4b', 'qwen3:8b'] });
    expect(o.entry(7)?.mode).toBe('agent');
    expect(o.steps(7).at(-1)).toMatchObject({ module: 'kernel', title: 'Kernel — ответ', model: 'qwen3-vl:4b' });
  });
});

describe('orchestratorPreset', () => {
  it.each([
    { id: 'singularity', mode: 'deep', numCtx: 8192, ctx: 32768, rounds: 8 },
    { id: 'singularity', mode: 'balanced', numCtx: 8192, ctx: 16384, rounds: 6 },
    { id: 'core', mode: 'balanced', numCtx: 8192, ctx: 8192, rounds: 6 },
    { id: 'fusion', mode: 'thinking', numCtx: 2048, ctx: 16384, rounds: 6 },
    { id: 'core', mode: 'instant', numCtx: 16384, ctx: 4096, rounds: 2 },
    { id: 'fusion', mode: 'agent', numCtx: 8192, ctx: 16384, rounds: 15 },
  ])('$id in $mode with num_ctx $numCtx: $ctx, $rounds rounds', async ({ id, mode, numCtx, ctx, rounds }) => {
    const o = await orchestratorPage();
    const preset = o.setup.orchestratorPreset(mode, system(id), numCtx);
    expect(preset.num_ctx).toBe(ctx);
    expect(preset.max_rounds).toBe(rounds);
  });

  it('gives the agent 60 rounds in the administrator\'s unrestricted mode', async () => {
    const o = await orchestratorPage({ settings: { admin_unrestricted: true } });
    expect(o.setup.orchestratorPreset('agent', system('core'), 8192)).toEqual({
      think: false,
      num_ctx: 8192,
      options: { temperature: 0.3 },
      max_rounds: 60,
      tools: true,
      verify: false,
      brainPref: ['kernel', 'cluster', 'core'],
    });
  });
});

describe('the brain', () => {
  const coder = 'напиши функцию на python, которая сортирует список чисел';

  it.each([
    {
      name: 'script first for code without a preferred list',
      installed: ['qwen3:8b', 'qwen2.5-coder:7b'],
      text: coder,
      mode: 'balanced',
      brain: ['script', 'qwen2.5-coder:7b'],
    },
    {
      name: 'the instant preset\'s own list for code',
      installed: ['qwen3:8b', 'qwen2.5-coder:7b'],
      text: coder,
      mode: 'instant',
      brain: ['core', 'qwen3:8b'],
    },
    {
      name: 'kernel for control when it calls tools',
      installed: ['qwen3:8b', 'qwen3-vl:4b'],
      text: 'открой калькулятор',
      toolTags: ['qwen3:8b', 'qwen3-vl:4b'],
      brain: ['kernel', 'qwen3-vl:4b'],
    },
    {
      name: 'a tools-capable family of the system for control when kernel lacks tools',
      installed: ['qwen3:8b', 'qwen3-vl:4b'],
      text: 'открой калькулятор',
      toolTags: ['qwen3:8b'],
      brain: ['core', 'qwen3:8b'],
    },
    {
      name: 'a cloud tag counts as tools-capable',
      installed: ['qwen3-vl:4b'],
      text: 'открой калькулятор',
      settings: { cloud_enabled: true, cloud_map: { core: 'big-model' } },
      brain: ['core', 'cloud:big-model'],
    },
    {
      name: 'the first installed chat model when no family is installed',
      installed: ['bge-m3', 'nomic-embed-text:latest', 'llama3.2:3b'],
      text: 'что такое фотосинтез и зачем он растениям',
      brain: ['core', 'llama3.2:3b'],
    },
  ])('$name', async ({ installed, text, mode, toolTags, settings, brain }) => {
    const o = await orchestratorPage({ installed, settings: { system: 'fusion', ...settings } });
    expect(await o.run({ text, mode: mode ?? 'auto', toolTags: toolTags ?? [] })).toEqual({ ok: true });
    expect(o.steps().at(-1)).toMatchObject({ module: brain[0], model: brain[1], status: 'done' });
    expect(o.sent().opts.model).toBe(brain[1]);
  });

  it('fails the run when nothing but embedding models is installed', async () => {
    const o = await orchestratorPage({ installed: ['bge-m3', 'nomic-embed-text'] });
    expect(await o.run()).toEqual({
      ok: false,
      error: 'Нет установленных моделей. Откройте «Модели» и скачайте рекомендованный набор.',
    });
    expect(o.calls('chat_send')).toEqual([]);
  });

  it('skips a family the policy hides', async () => {
    const o = await orchestratorPage({ installed: ['qwen3:8b', 'qwen3:4b'], hidden: ['pulse'] });
    await o.run({ text: 'Привет' });
    expect(o.sent().opts.model).toBe('qwen3:8b');
  });
});

// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { orchestratorPage } from './testing';
import { OrchestratorSystems } from './systems';

const system = (id: string) => OrchestratorSystems.find((candidate) => candidate.id === id)!;
const QUESTION = 'Почему небо голубое днём, а на закате становится красным или оранжевым?';
const answerRow = (id: number, content: string) => ({ id, role: 'assistant', content, thinking: '', images: [], meta: null, created_at: id });

describe('the final request', () => {
  it('sends the preset, the system\'s keep-alive and the pipeline with its answer step still running', async () => {
    const o = await orchestratorPage({ settings: { system: 'core', language: 'uk' }, installed: ['qwen3:8b', 'qwen3:4b'] });
    expect(await o.run({ text: 'привет', kb: true })).toEqual({ ok: true });
    expect(o.sent()).toEqual({
      chatId: 5,
      content: 'привет',
      images: [],
      opts: {
        model: 'qwen3:4b',
        think: false,
        tools: false,
        num_ctx: 4096,
        options: { num_predict: 512, temperature: 0.6 },
        max_rounds: 2,
        use_kb: true,
        language: 'uk',
        keep_alive: '1m',
        identity: '',
        pipeline: { system: 'core', mode: 'instant', steps: [{ module: 'pulse', title: 'Pulse — ответ', status: 'run', model: 'qwen3:4b' }] },
      },
    });
    expect(o.steps()).toEqual([{ module: 'pulse', title: 'Pulse — ответ', status: 'done', model: 'qwen3:4b' }]);
  });

  it.each([
    { map: { core: 'gpt-big' }, identity: true },
    { map: { pixel: 'gpt-big' }, identity: true },
    { map: {}, identity: false },
  ])('gives a cloud brain its family\'s identity when the cloud map names it: $map', async ({ map, identity }) => {
    const o = await orchestratorPage({
      settings: { system: 'core', cloud_enabled: true, cloud_map: { core: 'gpt-big', ...map } },
    });
    o.runner.setCloudReachable(true);
    await o.run({ text: QUESTION, mode: 'balanced' });
    const opts = o.sent().opts;
    expect(opts.model).toBe('cloud:gpt-big');
    if (identity) expect(opts.identity).toMatch(/^Ты — Norvala (Core|Pixel) 1\.0/);
  });

  it('answers from the local model while the cloud is out of reach', async () => {
    const o = await orchestratorPage({ settings: { system: 'core', cloud_enabled: true, cloud_map: { core: 'gpt-big' } } });
    o.runner.setCloudReachable(false);
    await o.run({ text: QUESTION, mode: 'balanced' });
    expect(o.sent().opts).toMatchObject({ model: 'qwen3:8b', identity: '' });
  });

  it('fails the run with the answer request\'s error and posts nothing after it', async () => {
    const o = await orchestratorPage({
      settings: { system: 'core' },
      replies: { chat_send: { err: 'Ollama 500: out of memory' } },
    });
    const media = await import('./steps');
    media.setMediaStep('render', async (run) => {
      run.results.push({ content: 'Norvala Render · /tmp/a.png', images: [], files: ['/tmp/a.png'] });
    });
    expect(await o.run({ text: 'нарисуй кота' })).toEqual({ ok: false, error: 'Ollama 500: out of memory' });
    expect(o.steps().at(-1)).toMatchObject({ status: 'error', detail: 'Ollama 500: out of memory' });
    expect(o.calls('chat_add_message')).toEqual([]);
  });
});

describe('result entries', () => {
  it('posts each module result after the answer with the model named before " · "', async () => {
    const o = await orchestratorPage({ replies: { chat_add_message: [{ ok: 31 }, { err: 'диск заполнен' }] } });
    const media = await import('./steps');
    media.setMediaStep('mesh', async (run, step, task, model) => {
      expect([task, model]).toEqual(['сделай 3d модель дома', 'qwen3:8b']);
      step.model = 'own-mesh';
      run.results.push({ content: 'Norvala Mesh · 3 примитивов · /out/дом.glb', images: ['cGl4'], files: ['/out/дом.glb'] });
      run.results.push({ content: 'Norvala Mesh · второй', images: [], files: [] });
    });
    expect(await o.run({ text: 'сделай 3d модель дома' })).toEqual({ ok: false, error: 'диск заполнен' });
    expect(o.names().filter((name) => name === 'chat_send' || name === 'chat_add_message')).toEqual([
      'chat_send',
      'chat_add_message',
      'chat_add_message',
    ]);
    expect(o.calls('chat_add_message')[0]).toEqual({
      chatId: 5,
      role: 'assistant',
      content: 'Norvala Mesh · 3 примитивов · /out/дом.glb',
      images: ['cGl4'],
      meta: { model: 'Norvala Mesh', files: ['/out/дом.glb'] },
    });
  });

  it('skips a media module that has no engine yet', async () => {
    const o = await orchestratorPage();
    await o.run({ text: 'сгенерируй музыку для игры' });
    expect(o.steps()[0]).toEqual({ module: 'audio', title: 'Audio', status: 'skip' });
  });
});

describe('verification', () => {
  it.each([
    { id: 'singularity', mode: 'instant', runs: false },
    { id: 'singularity', mode: 'balanced', runs: true },
    { id: 'fusion', mode: 'balanced', runs: false },
    { id: 'core', mode: 'deep', runs: true },
    { id: 'fusion', mode: 'thinking', runs: false },
  ])('$id in $mode: runs $runs', async ({ id, mode, runs }) => {
    const o = await orchestratorPage({ settings: { system: id }, replies: { ai_json: { ok: { steps: [{ module: 'answer' }] } }, ai_complete: { ok: 'OK.' } } });
    await o.run({ text: QUESTION, mode });
    expect(o.steps().some((step) => step.module === 'verify')).toBe(runs);
  });

  it.each([
    ['OK.', true],
    ['ok', true],
    ['  <think>проверяю\nвсё</think>\n Ok, всё верно', true],
    ['Ок', false],
    ['okей', false],
    ['Okay', false],
    ['Ошибка: 2+2=4, а не 5. OK', false],
  ])('the reply %j passes: %s', async (reply, passed) => {
    const o = await orchestratorPage();
    expect(o.verify.verifierPassed(reply)).toBe(passed);
  });

  it('checks the stored answer, not a module result, and posts the corrections', async () => {
    const o = await orchestratorPage({
      settings: { system: 'core' },
      installed: ['qwen3:8b', 'deepseek-r1:8b'],
      replies: {
        chat_add_message: [{ ok: 41 }, { ok: 42 }],
        get_messages: { ok: [answerRow(39, 'старый ответ'), answerRow(40, 'Ответ: 5'), answerRow(41, 'Norvala Audio · 1.0 с · /a.wav')] },
        ai_complete: { ok: '<think>хм</think>Ок, но 2+2=4' },
      },
    });
    const media = await import('./steps');
    media.setMediaStep('audio', async (run) => {
      run.results.push({ content: 'Norvala Audio · 1.0 с · /a.wav', images: [], files: ['/a.wav'] });
    });
    expect(await o.run({ text: 'сгенерируй звук и посчитай 2+2', mode: 'deep' })).toEqual({ ok: true });
    expect(o.calls('ai_complete')).toEqual([
      {
        reqId: expect.stringMatching(/^orc\d+(\.\d+)?$/),
        model: 'deepseek-r1:8b',
        system:
          'Ты строгий проверяющий Norvala. Проверь ответ на фактические, логические и вычислительные ошибки и ошибки в коде. Если всё верно — ответь ровно: OK. Иначе перечисли ошибки и дай исправления кратко.',
        prompt: 'Вопрос: сгенерируй звук и посчитай 2+2\n\nОтвет:\nОтвет: 5',
      },
    ]);
    expect(o.steps().at(-1)).toEqual({ module: 'verify', title: 'Проверка', status: 'done', model: 'deepseek-r1:8b', detail: 'найдены исправления' });
    expect(o.calls('chat_add_message')[1]).toEqual({
      chatId: 5,
      role: 'assistant',
      content: '**Проверка Norvala Core:**\n\n<think>хм</think>Ок, но 2+2=4',
      images: [],
      meta: {
        model: 'verify',
        pipeline: { system: 'core', mode: 'deep', steps: [{ module: 'verify', title: 'Проверка', status: 'done', model: 'deepseek-r1:8b' }] },
      },
    });
  });

  it('marks only its own step when it fails', async () => {
    const o = await orchestratorPage({ settings: { system: 'core' }, replies: { ai_complete: { err: 'таймаут' } } });
    expect(await o.run({ text: QUESTION, mode: 'deep' })).toEqual({ ok: true });
    expect(o.steps().at(-1)).toMatchObject({ module: 'verify', status: 'error', detail: 'таймаут' });
  });
});

describe('memory', () => {
  const loaded = (...names: string[]) => ({ ok: { models: names.map((name) => ({ name, size: 1, size_vram: 0 })) } });
  const unloaded = (o: Awaited<ReturnType<typeof orchestratorPage>>) => o.calls('ollama_unload').map((args) => args.name);

  it('keeps only the brain loaded after a core run', async () => {
    const o = await orchestratorPage({
      settings: { system: 'core' },
      installed: ['qwen3:8b', 'qwen3-vl:8b'],
      replies: {
        ollama_ps: [loaded('llama3:8b'), loaded('qwen3-vl:8b'), loaded('qwen3:8b', 'llama3:8b')],
        vision_ask: { ok: 'кот' },
      },
    });
    await o.run({ text: 'что здесь', images: ['cGl4'], visionTags: ['qwen3-vl:8b'] });
    await vi.waitFor(() => expect(unloaded(o)).toHaveLength(4));
    // Before the pixel model, everything else; after its step, the pixel model; before the answer,
    // everything but the brain, and so again after the run.
    expect(unloaded(o)).toEqual(['llama3:8b', 'qwen3-vl:8b', 'qwen3-vl:8b', 'llama3:8b']);
  });

  it('unloads nothing in singularity', async () => {
    const o = await orchestratorPage({
      settings: { system: 'singularity' },
      installed: ['qwen3:8b', 'qwen3-vl:8b'],
      replies: { ollama_ps: loaded('qwen3-vl:8b', 'llama3:8b'), vision_ask: { ok: 'кот' }, ai_json: { ok: { steps: [] } } },
    });
    await o.run({ text: 'что здесь', images: ['cGl4'], visionTags: ['qwen3-vl:8b'], mode: 'balanced' });
    expect(o.calls('ollama_ps')).toEqual([]);
    expect(unloaded(o)).toEqual([]);
  });

  it.each([
    { name: 'fits', stats: { ok: { cpu: 1, ram_total_gb: 32, ram_used_gb: 20, gpu: null, vram_used_mb: null, vram_total_mb: null } }, unloads: [] },
    { name: 'does not fit', stats: { ok: { cpu: 1, ram_total_gb: 16, ram_used_gb: 10, gpu: 0, vram_used_mb: 2048, vram_total_mb: 3072 } }, unloads: ['llama3:8b'] },
    { name: 'fits with video memory', stats: { ok: { cpu: 1, ram_total_gb: 16, ram_used_gb: 10, gpu: 0, vram_used_mb: null, vram_total_mb: 4096 } }, unloads: [] },
    { name: 'has no statistics', stats: { err: 'unknown command: sys_stats' }, unloads: [] },
  ])('prepareMemory under fusion when the model $name', async ({ stats, unloads }) => {
    // qwen3:8b is listed at 8 GB, so it needs 10 GB.
    const o = await orchestratorPage({ replies: { sys_stats: stats, ollama_ps: loaded('llama3:8b', 'qwen3:4b') } });
    expect(o.memory.estimateModelGb('qwen3:8b', [{ name: 'qwen3:8b', size: 8e9, family: '', parameter_size: '', quantization: '', modified_at: '' }])).toBe(10);
    await o.memory.prepareMemory('qwen3:8b', ['qwen3:4b'], [{ name: 'qwen3:8b', size: 8e9, family: '', parameter_size: '', quantization: '', modified_at: '' }], system('fusion'));
    expect(unloaded(o)).toEqual(unloads);
  });

  it.each([
    ['cloud:big', [], 0],
    ['qwen3:14b', [], 14],
    ['norvala-core:1.0', [], 8],
    ['mystery:1b', [], 6],
  ] as const)('estimateModelGb of %s is %d', async (tag, installed, gb) => {
    const o = await orchestratorPage();
    expect(o.memory.estimateModelGb(tag, installed)).toBe(gb);
  });
});

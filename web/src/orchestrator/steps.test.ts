// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from '../../e2e/fake-bridge';
import { orchestratorPage } from './testing';

const PNG = 'iVBORw0KGgo=';

describe('the order of module steps', () => {
  it('runs pixel, cache and logic at once in a parallel system, then the rest in plan order', async () => {
    const o = await orchestratorPage({
      settings: { system: 'singularity', intel_mode: 'balanced' },
      installed: ['qwen3:8b', 'qwen3-vl:8b', 'deepseek-r1:8b'],
      replies: {
        ai_json: {
          ok: {
            intent: 'x',
            steps: [{ module: 'script', task: 'код' }, { module: 'logic', task: 'реши' }, { module: 'cache' }, { module: 'answer' }],
          },
        },
        vision_ask: { ok: 'на картинке график', delay: 20 },
        kb_search: { ok: [{ source: 'C:\\docs\\план.pdf', chunk: 'глава 1', score: 1 }, { source: '/home/u/notes.md', chunk: 'заметка', score: 0.5 }] },
        ai_complete: [{ ok: 'итог логики' }, { ok: 'код без блока' }, { ok: 'OK' }],
      },
    });
    expect(await o.run({ text: 'посмотри на график и напиши скрипт', images: [PNG] })).toEqual({ ok: true });
    expect(o.steps().map((step) => step.module)).toEqual(['planner', 'pixel', 'logic', 'cache', 'script', 'logic', 'verify']);
    // Started together: the logic step does not see the picture's description; the script after them does.
    const [logic, script] = o.calls('ai_complete') as { prompt: string }[];
    expect(logic.prompt).toBe('реши\n\n');
    expect(script.prompt.startsWith('код\n\n')).toBe(true);
    expect(script.prompt).toContain('[Norvala Cache — база знаний]\n(план.pdf) глава 1\n---\n(notes.md) заметка');
    expect(script.prompt).toContain('[Norvala Logic]\nитог логики');
    // The slowest of the three finished last, and its note comes last.
    expect(script.prompt.endsWith('\n\n[Norvala Pixel — описание изображения]\nна картинке график')).toBe(true);
    // The pixel step took the pictures, so the answer goes without them.
    expect(o.sent().images).toEqual([]);
    expect(o.names().indexOf('kb_search')).toBeLessThan(o.names().indexOf('ai_complete'));
  });

  it('runs every step in plan order in a system that is not parallel', async () => {
    const o = await orchestratorPage({
      settings: { system: 'fusion', intel_mode: 'balanced' },
      replies: {
        ai_json: { ok: { steps: [{ module: 'logic', task: 'реши' }, { module: 'cache', task: 'найди' }] } },
        ai_complete: { ok: 'итог' },
        kb_search: { err: 'база знаний пуста' },
      },
    });
    await o.run({ text: 'реши уравнение x^2 = 4 и найди в моих записях похожее' });
    expect(o.steps().map((step) => [step.module, step.status])).toEqual([
      ['planner', 'done'],
      ['logic', 'done'],
      ['cache', 'done'],
      ['core', 'done'],
    ]);
    expect(o.sent().content).toBe(
      'реши уравнение x^2 = 4 и найди в моих записях похожее\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n' +
        '[Norvala Logic]\nитог\n\n[Norvala Cache — база знаний]\nничего не найдено',
    );
    // A cache step means the answer does not search the knowledge base again.
    expect(o.sent().opts.use_kb).toBe(false);
  });
});

describe('the pixel step', () => {
  it.each([
    { name: 'no picture', images: [], visionTags: ['qwen3-vl:8b'], detail: 'нет изображения', sent: [] },
    {
      name: 'a brain that sees',
      images: [PNG],
      visionTags: ['qwen3:8b'],
      detail: 'основная модель видит изображения сама',
      sent: [PNG],
    },
  ])('is skipped with $name', async ({ images, visionTags, detail, sent }) => {
    const o = await orchestratorPage({
      settings: { system: 'fusion', intel_mode: 'balanced' },
      replies: { ai_json: { ok: { steps: [{ module: 'pixel' }] } } },
    });
    await o.run({ text: 'что не так на этом скриншоте с ошибкой сборки', images, visionTags });
    expect(o.steps()[1]).toEqual({ module: 'pixel', title: 'Pixel', status: 'skip', detail });
    expect(o.calls('vision_ask')).toEqual([]);
    expect(o.sent().images).toEqual(sent);
  });

  it('describes the picture with a vision model, and a failure marks only its step', async () => {
    const o = await orchestratorPage({
      installed: ['qwen3:8b', 'llava:7b'],
      replies: { vision_ask: { err: 'модель не отвечает' } },
    });
    expect(await o.run({ text: 'что здесь', images: [PNG], visionTags: ['llava:7b'] })).toEqual({ ok: true });
    expect(o.calls('vision_ask')).toEqual([
      { reqId: expect.stringMatching(/^pix\d+$/), prompt: 'Подробно опиши изображение: текст, интерфейс, код, ошибки', images: [PNG], model: 'llava:7b' },
    ]);
    expect(o.steps()[0]).toEqual({ module: 'pixel', title: 'Pixel', status: 'error', model: 'llava:7b', detail: 'модель не отвечает' });
    expect(o.sent().content).toBe(
      'что здесь\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n[Pixel] Ошибка: модель не отвечает',
    );
    expect(o.sent().images).toEqual([PNG]);
  });
});

describe('the code test', () => {
  const FAILING = '```python\nprint(1/0)\n```';
  const failed = { ok: { ok: false, stdout: '', stderr: 'ZeroDivisionError' } };

  async function scriptRun(replies: FakeReplies, allowControl = true) {
    const o = await orchestratorPage({
      settings: { system: 'fusion', intel_mode: 'balanced', allow_control: allowControl },
      installed: ['qwen3:8b', 'qwen2.5-coder:7b'],
      replies: { ai_json: { ok: { steps: [{ module: 'script', task: 'посчитай' }] } }, ...replies },
    });
    const details: (string | undefined)[] = [];
    const pipeline = await import('../stores/pipeline');
    pipeline.PipelineStore.subscribe(() => {
      const test = pipeline.PipelineStore.get(5)?.steps.find((step) => step.module === 'test');
      if (test && details.at(-1) !== `${test.status}:${test.detail}`) details.push(`${test.status}:${test.detail}`);
    });
    await o.run({ text: 'напиши программу на python, которая делит числа' });
    return { o, details };
  }

  it('gives up after two fixes that still fail', async () => {
    const { o, details } = await scriptRun({
      ai_complete: [{ ok: FAILING }, { ok: '```py\nprint(2/0)\n```' }, { ok: '```py\nprint(3/0)\n```' }],
      run_code: failed,
    });
    expect(details).toEqual([
      'run:undefined',
      'run:ошибка, исправление 1',
      'run:ошибка, исправление 2',
      'error:не удалось исправить за 2 попытки',
    ]);
    expect(o.calls('run_code')).toEqual([
      { lang: 'python', code: 'print(1/0)\n' },
      { lang: 'python', code: 'print(2/0)\n' },
    ]);
    expect(o.calls('ai_complete')[1]).toMatchObject({
      model: 'qwen2.5-coder:7b',
      system: 'Ты Norvala Script. Исправь код по ошибке. Верни полный исправленный код в блоке.',
      prompt: 'Код:\n```python\nprint(1/0)\n\n```\nОшибка:\nZeroDivisionError',
    });
    // The second fix stays the reply the answer sees, though it never ran.
    expect(o.sent().content.endsWith('[Norvala Script]\n```py\nprint(3/0)\n```')).toBe(true);
  });

  it('adds the output of code that runs after a fix', async () => {
    const { o, details } = await scriptRun({
      ai_complete: [{ ok: FAILING }, { ok: 'Исправлено:\n```Python  \nprint(1)\n```' }],
      run_code: [failed, { ok: { ok: true, stdout: '1\n' + 'x'.repeat(2000), stderr: '' } }],
    });
    expect(details.at(-1)).toBe('done:код запустился без ошибок');
    expect(o.sent().content).toContain('Исправлено:\n```Python  \nprint(1)\n```\n\n[Тест: код запущен, вывод]\n1\n' + 'x'.repeat(1498));
    expect(o.sent().content).not.toContain('x'.repeat(1499));
  });

  it('skips the test with the refusal when the user does not allow the run', async () => {
    const { o, details } = await scriptRun({
      ai_complete: { ok: FAILING },
      run_code: { err: 'Пользователь не разрешил запуск кода' },
    });
    expect(details.at(-1)).toBe('skip:Пользователь не разрешил запуск кода');
    expect(o.steps().find((step) => step.module === 'script')?.status).toBe('done');
  });

  it('ends the test where a fix holds no runnable block', async () => {
    const { details } = await scriptRun({ ai_complete: [{ ok: FAILING }, { ok: 'Не знаю, как исправить.' }], run_code: failed });
    expect(details.at(-1)).toBe('run:ошибка, исправление 1');
  });

  it('runs no code without the control permission', async () => {
    const { o } = await scriptRun({ ai_complete: { ok: FAILING } }, false);
    expect(o.calls('run_code')).toEqual([]);
    expect(o.steps().map((step) => step.module)).toEqual(['planner', 'script', 'script']);
  });

  it.each([
    ['```js\nconsole.log(1)\n```', { lang: 'js', code: 'console.log(1)\n' }],
    ['text\n```bash\nls\n```\n```JavaScript\na()\n```', { lang: 'javascript', code: 'a()\n' }],
    ['```json\n{}\n```', null],
    ['```python3\nx\n```', null],
    ['```python\nunclosed', null],
  ])('extractRunnableCode of %j', async (text, block) => {
    const o = await orchestratorPage();
    expect(o.code.extractRunnableCode(text)).toEqual(block);
  });
});

describe('the kernel step', () => {
  const plan = { ai_json: { ok: { steps: [{ module: 'kernel', task: 'открой блокнот' }] } } };

  it('runs the autonomous operator in the agent mode of a system that allows it', async () => {
    const o = await orchestratorPage({
      settings: { system: 'singularity', allow_control: true, allow_screen: true },
      installed: ['qwen3:8b', 'qwen3-vl:4b'],
      replies: {
        ...plan,
        operator_run: { ok: 12 },
        operator_runs: { ok: [{ id: 11, status: 'error', summary: 'старый' }, { id: 12, status: 'done', summary: 'блокнот открыт' }] },
      },
    });
    await o.run({ text: 'открой блокнот и напиши там список покупок', toolTags: ['qwen3-vl:4b'] });
    expect(o.calls('operator_run')).toEqual([{ task: 'открой блокнот', model: 'qwen3-vl:4b' }]);
    expect(o.steps()[1]).toEqual({ module: 'kernel', title: 'Kernel', status: 'done', model: 'qwen3-vl:4b', detail: 'автономный Оператор' });
    expect(o.sent().content).toContain('[Norvala Kernel — Оператор] Статус: done. Итог: блокнот открыт');
  });

  it.each([
    { name: 'a system that is not autonomous', settings: { system: 'fusion', allow_control: true, allow_screen: true } },
    { name: 'screen access off', settings: { system: 'singularity', allow_control: true } },
  ])('leaves the actions to the answer in $name', async ({ settings }) => {
    const o = await orchestratorPage({ settings, installed: ['qwen3:8b', 'qwen3-vl:4b'], replies: plan });
    await o.run({ text: 'открой блокнот и напиши там список покупок', toolTags: ['qwen3-vl:4b'] });
    expect(o.calls('operator_run')).toEqual([]);
    expect(o.steps()[1]).toMatchObject({ status: 'skip', detail: 'действия выполнит основная модель через инструменты' });
  });
});

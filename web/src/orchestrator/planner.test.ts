// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { orchestratorPage } from './testing';

const CODE_REQUEST = 'напиши скрипт на python, который считает простые числа до ста';

describe('planning', () => {
  it('asks the planner with its prompts and shows the cleaned plan on its step', async () => {
    const o = await orchestratorPage({
      settings: { system: 'fusion' },
      installed: ['qwen3:8b', 'qwen3:4b'],
      replies: {
        ai_json: { ok: { intent: 'код', steps: [{ module: 'script', task: 'простые числа' }, { module: 'web' }] } },
        ai_complete: { ok: 'Вот код без блоков.' },
      },
    });
    await o.run({ text: CODE_REQUEST });
    expect(o.calls('ai_json')).toEqual([
      {
        model: 'qwen3:4b',
        system:
          'Ты планировщик Norvala. Разбей запрос на шаги для модулей:\n' +
          'pixel — анализ изображений, скриншотов, видео-кадров\n' +
          'script — написание и исправление программ, сайтов, игр, модов\n' +
          'logic — математика, логика, пошаговый анализ\n' +
          'render — генерация картинок (фото, арт, иконки, текстуры)\n' +
          'mesh — создание 3D-модели\n' +
          'motion — создание анимации\n' +
          'audio — создание звукового эффекта или музыки\n' +
          'cache — поиск по базе знаний пользователя\n' +
          'kernel — действия на компьютере (запуск программ, файлы, настройки)\n' +
          'answer — итоговый ответ пользователю\n' +
          'Ответ JSON: {"intent":"кратко намерение","steps":[{"module":"...","task":"что сделать"}]}. Не больше 4 шагов, последний шаг всегда "answer". Если задача простая — только [{"module":"answer"}]. Используй модуль только если он реально нужен.',
        prompt: `Запрос пользователя: ${CODE_REQUEST}\nПрикреплены изображения: нет`,
      },
    ]);
    expect(o.steps().slice(0, 2)).toEqual([
      { module: 'planner', title: 'Планировщик', status: 'done', model: 'qwen3:4b', detail: 'Script → Ответ' },
      { module: 'script', title: 'Script', status: 'done', model: 'qwen3:8b' },
    ]);
  });

  it.each([
    { name: 'a failed call', reply: { err: 'model not found' } },
    { name: 'a reply without steps', reply: { ok: { intent: 'x' } } },
    { name: 'a list instead of an object', reply: { ok: [{ module: 'script' }] } },
  ])('takes the fallback plan after $name and never shows it as an error', async ({ reply }) => {
    const o = await orchestratorPage({ settings: { system: 'fusion' }, replies: { ai_json: reply } });
    expect(await o.run({ text: 'нарисуй 3д модель дома с красной крышей и двумя окнами' })).toEqual({ ok: true });
    expect(o.steps().map((step) => [step.module, step.status, step.detail])).toEqual([
      ['planner', 'done', 'Mesh → Ответ'],
      ['mesh', 'skip', undefined],
      ['core', 'done', undefined],
    ]);
  });

  it.each([
    {
      name: 'an unknown module dropped',
      steps: [{ module: 'script' }, { module: 'web' }, 'logic', null],
      images: false,
      modules: ['script', 'answer'],
    },
    {
      name: 'a picture described first',
      steps: [{ module: 'script' }, { module: 'web' }],
      images: true,
      modules: ['pixel', 'script', 'answer'],
    },
    {
      name: 'the cut to the most steps, then the answer',
      steps: Array.from({ length: 6 }, () => ({ module: 'logic' })),
      images: true,
      modules: ['pixel', 'logic', 'logic', 'logic', 'logic', 'answer'],
    },
    { name: 'an empty list', steps: [], images: false, modules: ['answer'] },
    { name: 'an answer already last', steps: [{ module: 'cache' }, { module: 'answer' }], images: false, modules: ['cache', 'answer'] },
  ])('cleans the steps: $name', async ({ steps, images, modules }) => {
    const o = await orchestratorPage();
    const cleaned = o.planner.cleanPlanSteps(steps, 'запрос', images, 4);
    expect(cleaned.map((step) => step.module)).toEqual(modules);
    if (images) expect(cleaned[0].task).toBe('Подробно опиши изображение');
    if (modules.at(-1) === 'answer' && !steps.some((step) => (step as { module?: string } | null)?.module === 'answer')) {
      expect(cleaned.at(-1)).toEqual({ module: 'answer', task: 'запрос' });
    }
  });

  it('keeps the intent the model wrote and drops a task that is not text', async () => {
    const o = await orchestratorPage({ replies: { ai_json: { ok: { intent: 42, steps: [{ module: 'logic', task: { x: 1 } }] } } } });
    expect(await o.planner.planSteps('запрос', false, 'qwen3:4b', 4)).toEqual({
      intent: 42,
      steps: [{ module: 'logic' }, { module: 'answer', task: 'запрос' }],
    });
  });
});

describe('fallbackPlan', () => {
  it.each([
    { taskClass: 'general', text: 'сделай 3d модель дома', images: false, modules: ['mesh', 'answer'] },
    { taskClass: 'render', text: 'нарисуй 3д модель', images: false, modules: ['mesh', 'answer'] },
    { taskClass: 'render', text: 'нарисуй кота', images: false, modules: ['render', 'answer'] },
    { taskClass: 'render', text: 'Нарисуй модель для игры', images: false, modules: ['mesh', 'answer'] },
    { taskClass: 'general', text: 'Напиши музыку для заставки', images: false, modules: ['audio', 'answer'] },
    { taskClass: 'general', text: 'какую музыку ты любишь', images: false, modules: ['answer'] },
    { taskClass: 'general', text: 'Create an animation of a ball', images: false, modules: ['motion', 'answer'] },
    { taskClass: 'general', text: 'напиши анимацию', images: false, modules: ['answer'] },
    { taskClass: 'image', text: 'что здесь', images: true, modules: ['pixel', 'answer'] },
  ] as const)('«$text» ($taskClass) → $modules', async ({ taskClass, text, images, modules }) => {
    const o = await orchestratorPage();
    const plan = o.planner.fallbackPlan(taskClass, text, images);
    expect(plan.steps.map((step) => step.module)).toEqual(modules);
    expect(plan.intent).toBe(taskClass);
    expect(plan.steps.at(-1)).toEqual({ module: 'answer', task: text });
    if (images) expect(plan.steps[0].task).toBe('Подробно опиши изображение: текст, интерфейс, код, ошибки');
  });
});

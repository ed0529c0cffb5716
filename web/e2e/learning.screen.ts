import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { chosenValue, optionTexts, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies, MODEL } from './replies';

const open = usePageSession();

const rating = (id: number, model: string, value: number, used = false) => ({
  id,
  model,
  rating: value,
  comment: '',
  question: 'Вопрос',
  answer: 'Ответ',
  used,
  created_at: id,
});

async function openLearning(
  feedback: unknown[],
  replies: FakeReplies = {},
  models: unknown[] = BRANDED_MODELS,
): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: MODEL.name, ...BRANDED_SETTINGS } },
      ollama_list: { ok: models },
      list_feedback: { ok: feedback },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'Модели' }).click();
  await o.page.locator('.learning-head').click();
  await o.page.locator('.learn-family').first().waitFor();
  return o;
}

const learnButton = (o: OpenedPage, id: string) => o.page.locator(`.learn-family[data-family="${id}"] .learn-now`);
const saved = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);

describe('learning card', () => {
  it('"Обучить сейчас" needs a new rating, and every one waits while a family learns', async () => {
    const feedback = [rating(1, 'norvala-core:1.0', 1), rating(2, 'norvala-core:1.0', -1), rating(3, 'norvala-bit:1.0', 1, true), rating(4, 'norvala-pulse:1.0', 1)];
    const o = await openLearning(feedback, {
      ai_json: { ok: { rules: ['Отвечай короче и по делу'] }, delay: 1000 },
      model_create: { ok: null },
      feedback_mark_used: { ok: null },
    });
    expect(await o.page.locator('.rating-total').innerText()).toBe('4 отзывов');
    expect(await o.page.locator('.rating-good').innerText()).toBe('75% хороших');
    expect(await learnButton(o, 'core').isDisabled()).toBe(false);
    expect(await learnButton(o, 'bit').isDisabled()).toBe(true);
    expect(await learnButton(o, 'pulse').isDisabled()).toBe(false);
    expect(await learnButton(o, 'logic').isDisabled()).toBe(true);
    expect(await o.page.locator('.learn-family[data-family="core"] .family-fresh').innerText()).toBe('+2');

    await learnButton(o, 'core').click();
    await expect.poll(() => learnButton(o, 'core').innerText()).toBe('…');
    expect(await learnButton(o, 'core').isDisabled()).toBe(true);
    expect(await learnButton(o, 'pulse').isDisabled()).toBe(true);
    await o.screenshot('learning');
    await o.page.clock.runFor(1000);
    await o.page.locator('.toast', { hasText: 'Norvala Core: версия 1.1' }).waitFor();
    expect(await learnButton(o, 'core').innerText()).toBe('Обучить сейчас');
    expect(await o.page.locator('.learn-family[data-family="core"] li').allInnerTexts()).toEqual(['Отвечай короче и по делу']);
  });

  it('export stays disabled while every rating is bad; clearing is allowed', async () => {
    const o = await openLearning([rating(1, 'norvala-core:1.0', -1), rating(2, 'mystery:1b', 0)]);
    expect(await o.page.locator('.export-dataset').isDisabled()).toBe(true);
    expect(await o.page.locator('.clear-ratings').isDisabled()).toBe(false);
    expect(await o.page.locator('.rating-good').innerText()).toBe('0% хороших');
  });

  it('assigning a trained model saves one patch, then remakes the branded model from it', async () => {
    const own = { ...MODEL, name: 'my-lora:latest' };
    const o = await openLearning([], { model_create: { ok: null } }, [...BRANDED_MODELS, own, { ...MODEL, name: 'nomic-embed-text:latest' }]);
    expect(await optionTexts(o.page.locator('.trained-model'))).toEqual(['my-lora:latest']);
    expect(await chosenValue(o.page.locator('.trained-target'))).toBe('core');
    const before = (await saved(o)).length;
    await o.page.locator('.assign-trained').click();
    await o.page.locator('.toast', { hasText: 'Norvala Core теперь работает на вашей обученной модели' }).waitFor();

    const names = (await o.names()).filter((n) => n === 'save_settings' || n === 'model_create');
    const values = (await saved(o)).slice(before);
    expect(values[0]).toMatchObject({ variants: { core: 'my-lora:latest' }, trained: { core: 'my-lora:latest' } });
    expect(names.slice(names.length - 3)).toEqual(['save_settings', 'model_create', 'save_settings']);
    const create = (await o.calls()).find((c) => c.name === 'model_create')?.args as { name: string; from: string };
    expect([create.name, create.from]).toEqual(['norvala-core:1.0', 'my-lora:latest']);
    await o.page.locator('.trained-line', { hasText: 'Norvala Core: my-lora:latest' }).waitFor();
  });
});

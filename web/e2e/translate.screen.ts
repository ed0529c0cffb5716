// The translate screen against the fake bridge: streaming, the final text, the blank source.
import { describe, expect, it } from 'vitest';
import { choose, chosenValue, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession();

async function openTranslate(replies: Parameters<typeof bootReplies>[0] = {}, language = 'ru'): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: 'qwen3:8b', language, ...BRANDED_SETTINGS } },
      ollama_list: { ok: BRANDED_MODELS },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: /^\s*(Перевод|Переклад|Translate)\s*$/ }).click();
  await o.page.locator('.translate-screen').waitFor();
  return o;
}

const completions = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'ai_complete').map((c) => c.args as Record<string, string>);

describe('translate screen', () => {
  it('streams the translation of its own request and lets the final text win', async () => {
    const o = await openTranslate({
      ai_complete: [
        { ok: 'Hello', delay: 1000 },
        { ok: 'Good morning, friends', delay: 1000 },
      ],
    });
    const go = o.page.locator('.translate-go');
    expect(await chosenValue(o.page.locator('.translate-target'))).toBe('English');
    expect(await go.isDisabled()).toBe(true);
    await o.page.locator('.translate-source').fill('   \n ');
    expect(await go.isDisabled()).toBe(true);

    await o.page.locator('.translate-source').fill(' Привет ');
    await go.click();
    await expect.poll(async () => (await completions(o)).length).toBe(1);
    const [first] = await completions(o);
    expect(first).toMatchObject({ model: 'qwen3:8b', prompt: ' Привет ' });
    expect(first.reqId).toMatch(/^tr\d+$/);
    expect(first.system).toBe(
      "You are a professional translator. Translate the user's text into English. Preserve meaning, tone and formatting (Markdown, line breaks, code). Output ONLY the translation, without comments or quotes.",
    );
    expect(await go.innerText()).toBe('…');
    await o.page.clock.runFor(1000);
    await expect.poll(() => o.page.locator('.translate-result').inputValue()).toBe('Hello');

    await choose(o.page.locator('.translate-target'), 'Deutsch');
    await o.page.locator('.translate-source').fill('Доброе утро, друзья');
    await o.page.clock.runFor(5);
    await go.click();
    await expect.poll(async () => (await completions(o)).length).toBe(2);
    const second = (await completions(o))[1];
    expect(second.reqId).not.toBe(first.reqId);
    expect(second.system).toContain('into Deutsch.');
    await o.fire('complete-token', { req_id: first.reqId, content: ' late' });
    await o.fire('complete-token', { req_id: second.reqId, content: 'Guten ' });
    await o.fire('complete-token', { req_id: second.reqId, content: 'Morgen' });
    await expect.poll(() => o.page.locator('.translate-result').inputValue()).toBe('Guten Morgen');
    await o.page.clock.runFor(1000);
    await expect.poll(() => o.page.locator('.translate-result').inputValue()).toBe('Good morning, friends');
    expect(await go.innerText()).toBe('Перевод');
  });

  it('shows a refusal as an error toast and keeps what streamed', async () => {
    const o = await openTranslate({ ai_complete: { err: 'Не выбрана модель по умолчанию', delay: 500 } }, 'en');
    expect(await chosenValue(o.page.locator('.translate-target'))).toBe('Русский');
    await o.page.locator('.translate-source').fill('Hi');
    await o.page.locator('.translate-go').click();
    await expect.poll(async () => (await completions(o)).length).toBe(1);
    const [call] = await completions(o);
    await o.fire('complete-token', { req_id: call.reqId, content: 'При' });
    await expect.poll(() => o.page.locator('.translate-result').inputValue()).toBe('При');
    await o.page.clock.runFor(500);
    await o.page.locator('.toast.error', { hasText: 'Не выбрана модель по умолчанию' }).waitFor();
    expect(await o.page.locator('.translate-result').inputValue()).toBe('При');
    expect(await o.page.locator('.translate-go').isEnabled()).toBe(true);
  });

  it('without a default model asks the model the chat would use, and with no model at all says why', async () => {
    const o = await openTranslate({
      get_settings: { ok: { setup_done: true, default_model: '', language: 'ru', ...BRANDED_SETTINGS } },
      ai_complete: { ok: 'Hello' },
    });
    await o.page.locator('.translate-source').fill('Привет');
    await o.page.locator('.translate-go').click();
    await expect.poll(async () => (await completions(o)).length).toBe(1);
    expect((await completions(o))[0].model).not.toBe('');

    const bare = await openTranslate({
      get_settings: { ok: { setup_done: true, default_model: '', language: 'ru' } },
      ollama_list: { ok: [] },
    });
    await bare.page.locator('.translate-source').fill('Привет');
    await bare.page.locator('.translate-go').click();
    await bare.page.locator('.toast.error', { hasText: 'Нет моделей' }).waitFor();
    expect(await completions(bare)).toEqual([]);
  });
});

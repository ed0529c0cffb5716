// The chat screen's sends through the orchestrator against the fake bridge: the live pipeline,
// the answer request it makes, the stored pipeline, and the code test's confirmed runs.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { pngBase64 } from './png';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies, MESSAGES } from './replies';

const open = usePageSession();

const STEP_MS = 500;

async function fusionChat(settings: Record<string, unknown>, replies: FakeReplies): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    frameReplies({
      get_settings: { ok: { setup_done: true, system: 'fusion', ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      ollama_capabilities: { ok: ['completion', 'tools'] },
      ollama_ps: { ok: { models: [] } },
      tool_confirm: { ok: null },
      ...replies,
    }),
  );
  await o.page.locator('.chat-item', { hasText: 'План релиза' }).click();
  await o.page.locator('.msg').first().waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);

/** Sends the text; the composer empties once the message goes out. */
async function send(o: OpenedPage, text: string) {
  const box = o.page.locator('.composer textarea');
  await box.fill(text);
  await o.page.locator('.send-btn').click();
  await expect.poll(() => box.inputValue()).toBe('');
}

const liveChips = (o: OpenedPage) =>
  o.page.locator('.msg.live .pipeline .chip').evaluateAll((nodes) => nodes.map((node) => `${node.className}|${node.textContent!.trim()}`));

const EQUATION = 'реши уравнение x^2 - 5x + 6 = 0 и объясни шаги';

const SENT_PIPELINE = {
  system: 'fusion',
  mode: 'thinking',
  steps: [
    { module: 'planner', title: 'Планировщик', status: 'done', model: 'norvala-core:1.0' },
    { module: 'logic', title: 'Logic', status: 'done', model: 'norvala-core:1.0' },
    { module: 'core', title: 'Core — ответ', status: 'run', model: 'norvala-core:1.0' },
  ],
};

describe('a send through the orchestrator', () => {
  it('shows the planner, module and answer steps live, sends the preset with the pipeline, then shows the stored pipeline', async () => {
    const stored = [
      ...MESSAGES,
      { id: 103, role: 'user', content: EQUATION, thinking: '', images: [], meta: null, created_at: 1 },
      {
        id: 104,
        role: 'assistant',
        content: 'Корни: x = 2 и x = 3.',
        thinking: '',
        images: [],
        meta: { model: 'norvala-core:1.0', tokens: 9, tps: 20, pipeline: SENT_PIPELINE },
        created_at: 2,
      },
    ];
    const o = await fusionChat(
      {},
      {
        get_messages: [{ ok: MESSAGES }, { ok: stored }],
        ai_json: { ok: { intent: 'математика', steps: [{ module: 'logic', task: 'реши уравнение' }] }, delay: STEP_MS },
        ai_complete: { ok: 'x = 2, x = 3', delay: STEP_MS },
        chat_send: { ok: null, delay: STEP_MS },
      },
    );
    await send(o, EQUATION);

    await expect.poll(() => liveChips(o)).toEqual(['chip done|Razuru · thinking', 'chip run|Планировщик …']);
    await o.page.clock.runFor(STEP_MS);
    await expect.poll(() => liveChips(o)).toEqual([
      'chip done|Razuru · thinking',
      'chip done|Планировщик',
      'chip run|Logic …',
    ]);
    expect(await o.page.locator('.msg.live .pipeline .chip.done').nth(1).getAttribute('title')).toBe(
      'norvala-core:1.0 · Logic → Ответ',
    );
    await o.page.clock.runFor(STEP_MS);
    await expect.poll(() => liveChips(o)).toEqual([
      'chip done|Razuru · thinking',
      'chip done|Планировщик',
      'chip done|Logic',
      'chip run|Core — ответ …',
    ]);

    expect(await argsOf(o, 'chat_send')).toEqual([
      {
        chatId: 11,
        content:
          EQUATION +
          '\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n[Norvala Logic]\nx = 2, x = 3',
        images: [],
        opts: {
          model: 'norvala-core:1.0',
          think: true,
          tools: true,
          num_ctx: 16384,
          options: {},
          max_rounds: 6,
          use_kb: false,
          language: 'ru',
          keep_alive: '5m',
          identity: '',
          pipeline: SENT_PIPELINE,
        },
      },
    ]);
    await o.fire('chat-token', { chat_id: 11, content: 'Корни: x = 2 и x = 3.', thinking: '' });
    await o.page.clock.runFor(STEP_MS);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });

    const storedChips = o.page.locator('.msg.assistant', { hasText: 'Корни' }).locator('.pipeline .chip');
    await expect.poll(async () => (await storedChips.allInnerTexts()).map((text) => text.trim())).toEqual([
      'Razuru · thinking',
      'Планировщик',
      'Logic',
      'Core — ответ …',
    ]);
    expect(await o.page.locator('.msg.live').count()).toBe(0);
    expect(await argsOf(o, 'create_chat')).toEqual([]);
  });

  it('a second Enter while the new chat is being created starts no second chat nor run', async () => {
    const o = await open(
      'index.html',
      frameReplies({
        get_settings: { ok: { setup_done: true, system: 'fusion', ...BRANDED_SETTINGS } },
        ollama_list: { ok: BRANDED_MODELS },
        ollama_capabilities: { ok: ['completion', 'tools'] },
        ollama_ps: { ok: { models: [] } },
        create_chat: { ok: 78, delay: 100 },
        get_messages: { ok: [] },
        chat_send: { ok: null, delay: STEP_MS },
      }),
    );
    const box = o.page.locator('.composer textarea');
    await box.fill('Привет');
    await box.press('Enter');
    await o.page.clock.runFor(20);
    await box.press('Enter');
    await o.page.clock.runFor(200);
    await expect.poll(() => argsOf(o, 'create_chat')).toHaveLength(1);
    await o.page.locator('.msg.user').first().waitFor();
    expect(await o.page.locator('.msg.user').allTextContents()).toEqual(['Привет']);
    await o.page.clock.runFor(3 * STEP_MS);
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    await o.page.clock.runFor(3 * STEP_MS);
    expect(await argsOf(o, 'create_chat')).toHaveLength(1);
    expect(await argsOf(o, 'chat_send')).toHaveLength(1);
  });

  it('runs a failing python block through two confirmed fixes', async () => {
    const failing = (n: number) => ({ ok: '```python\nprint(' + n + ' / 0)\n```' });
    const failed = { ok: { ok: false, stdout: '', stderr: 'ZeroDivisionError: division by zero' }, delay: STEP_MS };
    const o = await fusionChat(
      { allow_control: true },
      {
        get_messages: { ok: MESSAGES },
        ai_json: { ok: { intent: 'код', steps: [{ module: 'script', task: 'деление' }] } },
        ai_complete: [failing(1), failing(2), failing(3)],
        run_code: failed,
        chat_send: { ok: null },
      },
    );
    await send(o, 'напиши программу на python, которая делит единицу на ноль');
    const dialog = o.page.locator('.modal.tool-confirm');
    const testChip = o.page.locator('.pipeline .chip', { hasText: 'Тест кода' }).first();

    for (const attempt of [1, 2]) {
      await expect.poll(() => argsOf(o, 'run_code')).toHaveLength(attempt);
      expect((await argsOf(o, 'run_code'))[attempt - 1]).toEqual({ lang: 'python', code: `print(${attempt} / 0)\n` });
      // The back end asks the user before it runs the code.
      const details = `print(${attempt} / 0)\n`;
      await o.fire('tool-confirm', { id: `run-${attempt}`, chat_id: 0, tool: 'run_code', details });
      await dialog.locator('.btn.primary', { hasText: 'Разрешить' }).click();
      await expect.poll(() => argsOf(o, 'tool_confirm')).toHaveLength(attempt);
      await o.page.clock.runFor(STEP_MS);
      // The first fix is run again; after the second the test gives up at once.
      const detail = attempt === 1 ? 'ошибка, исправление 1' : 'не удалось исправить за 2 попытки';
      await expect.poll(() => testChip.getAttribute('title')).toBe(detail);
    }
    expect((await argsOf(o, 'ai_complete'))[2]).toMatchObject({
      prompt: 'Код:\n```python\nprint(2 / 0)\n\n```\nОшибка:\nZeroDivisionError: division by zero',
    });

    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    expect(await argsOf(o, 'tool_confirm')).toEqual([
      { id: 'run-1', approved: true },
      { id: 'run-2', approved: true },
    ]);
    const sent = (await argsOf(o, 'chat_send'))[0] as { opts: { pipeline: { steps: { module: string; status: string }[] } }; content: string };
    expect(sent.opts.pipeline.steps.map((step) => `${step.module}:${step.status}`)).toEqual([
      'planner:done',
      'script:done',
      'test:error',
      'core:run',
    ]);
    expect(sent.content.endsWith('[Norvala Script]\n```python\nprint(3 / 0)\n```')).toBe(true);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
  });
});

describe('media steps', () => {
  const CAT = pngBase64(64, 64, (x, y) => [(x * 4) % 256, (y * 4) % 256, 128, 255]);
  const ENGINE = { engine: true, models: ['sd-turbo.safetensors'], upscaler: false, dir: '/d' };

  async function coreChat(replies: FakeReplies): Promise<OpenedPage> {
    return fusionChat({ system: 'core' }, { get_messages: { ok: MESSAGES }, chat_send: { ok: null }, chat_add_message: { ok: 120 }, ...replies });
  }

  it.each([
    { text: 'нарисуй кота', pixel: false },
    { text: 'нарисуй кота как pixel art', pixel: true },
  ])('«$text» posts the picture after the answer', async ({ text, pixel }) => {
    const o = await coreChat({
      render_status: { ok: ENGINE },
      ai_complete: { ok: 'a ginger cat' },
      render_generate: { ok: { path: '/home/u/Norvala/Images/cat_1.png', b64: CAT } },
    });
    await send(o, text);
    await expect.poll(() => argsOf(o, 'chat_add_message')).toHaveLength(1);
    const names = await o.names();
    expect(names.indexOf('chat_send')).toBeLessThan(names.indexOf('chat_add_message'));
    const [entry] = (await argsOf(o, 'chat_add_message')) as { content: string; images: string[]; meta: unknown }[];
    expect(entry).toMatchObject({
      content: 'Norvala Render · /home/u/Norvala/Images/cat_1.png',
      meta: { model: 'Norvala Render', files: ['/home/u/Norvala/Images/cat_1.png'] },
    });
    const shown = Buffer.from(entry.images[0], 'base64');
    if (pixel) {
      // 64 cells drawn at 512 × 512; the saved file stays the engine's own picture.
      expect([shown.readUInt32BE(16), shown.readUInt32BE(20)]).toEqual([512, 512]);
    } else {
      expect(entry.images).toEqual([CAT]);
    }
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
  });

  it('without the image engine skips the render step and lets the answer say how to install it', async () => {
    const o = await coreChat({ render_status: { ok: { ...ENGINE, engine: false } }, chat_send: { ok: null, delay: STEP_MS } });
    await send(o, 'нарисуй кота');
    await expect.poll(() => liveChips(o)).toEqual(['chip done|Core · instant', 'chip skip|Render –', 'chip run|Core — ответ …']);
    const [sent] = (await argsOf(o, 'chat_send')) as { content: string }[];
    expect(sent.content).toContain('Скажи пользователю открыть RO Zeraze → Изображения → Установить.');
    await o.page.clock.runFor(STEP_MS);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
    expect(await argsOf(o, 'chat_add_message')).toEqual([]);
  });

  it('synthesizes a sound effect, saves it as WAV and posts it', async () => {
    const o = await coreChat({
      ai_json: {
        ok: { kind: 'sfx', duration: 0.5, layers: [{ wave: 'square', freqStart: 880, freqEnd: 220, length: 0.4, volume: 0.6 }] },
      },
      output_dir: { ok: '/home/u/Norvala/Audio' },
      cmd_save_b64: { ok: null },
    });
    await send(o, 'сгенерируй звук прыжка для игры');
    await expect.poll(() => argsOf(o, 'chat_add_message')).toHaveLength(1);
    expect(await argsOf(o, 'output_dir')).toEqual([{ kind: 'Audio' }]);
    const [saved] = (await argsOf(o, 'cmd_save_b64')) as { path: string; b64: string }[];
    expect(saved.path).toMatch(/^\/home\/u\/Norvala\/Audio\/sfx_\d+\.wav$/);
    expect(Buffer.from(saved.b64, 'base64').subarray(0, 4).toString('latin1')).toBe('RIFF');
    expect((await argsOf(o, 'chat_add_message'))[0]).toEqual({
      chatId: 11,
      role: 'assistant',
      content: `Norvala Audio · 1.0 с · ${saved.path}`,
      images: [],
      meta: { model: 'Norvala Audio', files: [saved.path] },
    });
    const [sent] = (await argsOf(o, 'chat_send')) as { content: string }[];
    expect(sent.content).toContain(`[Norvala Audio] Звуковой эффект 1.0 с создан и проигран: ${saved.path}`);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
  });
});

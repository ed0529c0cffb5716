import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { START_TIME, choose, chosenValue, optionTexts, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies, MISSING, MODEL, RUNNING, STOPPED } from './replies';

const open = usePageSession();

async function openModels(
  settings: Record<string, unknown> = {},
  replies: FakeReplies = {},
  models: unknown[] = BRANDED_MODELS,
): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: 'norvala-core:1.0', ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: models },
      stt_status: { ok: { binary: false, models: [] } },
      ollama_ps: { ok: { models: [] } },
      list_feedback: { ok: [] },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'Модели' }).click();
  await o.page.locator('.models-screen').waitFor();
  return o;
}

const saved = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);
const lastSaved = async (o: OpenedPage) => (await saved(o)).at(-1) ?? {};
const callsOf = async (o: OpenedPage, name: string) => (await o.calls()).filter((c) => c.name === name);
const count = async (o: OpenedPage, name: string) => (await callsOf(o, name)).length;
const familyCard = (o: OpenedPage, id: string) => o.page.locator(`.family-card[data-family="${id}"]`);
const modal = (o: OpenedPage) => o.page.locator('.modal');
const setReply = (o: OpenedPage, name: string, reply: unknown) =>
  o.page.evaluate(([n, r]) => window.__fake.setReply(n as string, r as never), [name, reply] as const);

describe('models screen: family cards', () => {
  it('without a hardware record every card fits, nothing is recommended and no hardware row shows', async () => {
    const o = await openModels();
    await familyCard(o, 'cluster').waitFor();
    const fits = await o.page.locator('.family-card .fit').allInnerTexts();
    expect(fits.length).toBe(10);
    expect(new Set(fits)).toEqual(new Set(['Подходит вашему ПК']));
    expect(await o.page.locator('.recommended-badge').count()).toBe(0);
    expect(await o.page.locator('.hardware-row').count()).toBe(0);
    expect(await familyCard(o, 'core').locator('.default-badge').innerText()).toBe('Основная');
    expect(await familyCard(o, 'core').locator('.branded-badge').innerText()).toBe('norvala-core:1.0');
    await o.screenshot('models');
  });

  it('asks for the internet, pauses with the cancel key, resumes and ends installed', async () => {
    const o = await openModels(
      { allow_internet: false, default_model: '', brand_bases: {} },
      { ollama_pull: [{ err: 'Отменено', delay: 1000 }, { ok: null, delay: 1000 }], model_create: { ok: null }, cancel_task: { ok: null } },
      [],
    );
    const card = familyCard(o, 'pulse');
    await card.locator('.download-model').click();
    expect(await modal(o).locator('h3').innerText()).toBe('Доступ в интернет');
    expect(await modal(o).locator('.confirm-text').innerText()).toBe('Скачивание модели требует интернет. Разрешить загрузки?');
    await modal(o).locator('.btn.primary').click();
    await expect.poll(() => count(o, 'ollama_pull')).toBe(1);
    expect((await saved(o))[0]).toMatchObject({ allow_internet: true });

    await o.fire('pull-progress', { name: 'qwen3:4b', status: 'pulling manifest', completed: null, total: null });
    await o.fire('pull-progress', { name: 'qwen3:4b', status: 'pulling', completed: 500_000_000, total: 2_500_000_000 });
    await expect.poll(() => card.locator('.pull-status').innerText()).toBe('pulling · 500 МБ / 2.5 ГБ');
    await o.fire('pull-progress', { name: 'qwen3:4b', status: 'verifying', completed: null, total: null });
    await expect.poll(() => card.locator('.pull-status').innerText()).toBe('verifying · 500 МБ / 2.5 ГБ');

    await card.locator('.pull-pause').click();
    await expect.poll(async () => (await callsOf(o, 'cancel_task')).map((c) => c.args)).toEqual([{ key: 'pull:qwen3:4b' }]);
    await o.fire('pull-progress', { name: 'qwen3:4b', status: 'cancelled' });
    await o.page.clock.runFor(1000);
    await expect.poll(() => card.locator('.pull-status').innerText()).toBe('Пауза · 500 МБ / 2.5 ГБ');
    expect(await o.page.locator('.toast').allInnerTexts()).toEqual([]);

    await card.locator('.pull-resume').click();
    await expect.poll(() => count(o, 'ollama_pull')).toBe(2);
    await setReply(o, 'ollama_list', { ok: [{ ...MODEL, name: 'qwen3:4b' }] });
    await o.fire('pull-progress', { name: 'qwen3:4b', status: 'success', completed: 2_500_000_000, total: 2_500_000_000 });
    await o.page.clock.runFor(1000);
    await expect.poll(async () => (await saved(o)).some((value) => value.default_model === 'qwen3:4b')).toBe(true);
    await o.page.clock.runFor(500);
    await expect.poll(() => card.locator('.installed-badge').innerText()).toBe('✓ Установлена');
    expect(await card.locator('.pull-progress').count()).toBe(0);
    expect(await o.page.locator('.toast.error').count()).toBe(0);
  });

  it('deleting the default model deletes its branded model too and empties the default', async () => {
    const o = await openModels({}, { ollama_delete: { ok: null } });
    await familyCard(o, 'core').locator('.delete-model').click();
    expect(await modal(o).locator('.confirm-text').innerText()).toBe('Norvala Core (qwen3:8b)');
    await modal(o).locator('.btn.danger').click();
    await expect.poll(async () => (await callsOf(o, 'ollama_delete')).map((c) => c.args)).toEqual([
      { name: 'qwen3:8b' },
      { name: 'norvala-core:1.0' },
    ]);
    await expect.poll(async () => (await lastSaved(o)).default_model).toBe('');
  });

  it('choosing another installed variant remakes the branded model on it', async () => {
    const logic8 = { ...MODEL, name: 'deepseek-r1:8b' };
    const logic14 = { ...MODEL, name: 'deepseek-r1:14b' };
    const o = await openModels(
      { brand_bases: { core: 'qwen3:8b', logic: 'deepseek-r1:8b' } },
      { model_create: { ok: null } },
      [...BRANDED_MODELS, logic8, logic14, { ...MODEL, name: 'norvala-logic:1.0' }],
    );
    const card = familyCard(o, 'logic');
    expect(await chosenValue(card.locator('.variant-choice'))).toBe('deepseek-r1:8b');
    await choose(card.locator('.variant-choice'), 'deepseek-r1:14b');
    await expect.poll(() => count(o, 'model_create')).toBe(1);
    const create = (await callsOf(o, 'model_create'))[0].args as { name: string; from: string };
    expect([create.name, create.from]).toEqual(['norvala-logic:1.0', 'deepseek-r1:14b']);
    await expect.poll(async () => (await lastSaved(o)).brand_bases).toMatchObject({ logic: 'deepseek-r1:14b' });
    expect((await saved(o)).some((value) => (value.variants as Record<string, string>)?.logic === 'deepseek-r1:14b')).toBe(true);
  });

  it('a speed test runs on the branded model and is stored under the variant', async () => {
    const o = await openModels(
      {},
      { model_benchmark: { ok: { tps: 31.5, prompt_tps: 200, load_ms: 1234, total_ms: 4000, tokens: 64, sample: 'ok' }, delay: 500 } },
    );
    const card = familyCard(o, 'core');
    await card.locator('.test-model').click();
    await expect.poll(() => card.locator('.test-model').innerText()).toBe('…');
    expect(await card.locator('.test-model').isDisabled()).toBe(true);
    await o.page.clock.runFor(500);
    await o.page.locator('.toast', { hasText: 'Norvala Core: 31.5 ток/с, загрузка 1.2 с' }).waitFor();
    expect((await callsOf(o, 'model_benchmark'))[0].args).toEqual({ model: 'norvala-core:1.0' });
    expect((await lastSaved(o)).bench).toEqual({ 'qwen3:8b': { tps: 31.5, load_ms: 1234, at: START_TIME + 500 } });
    expect(await card.locator('.speed').innerText()).toBe('Скорость: 31.5 ток/с');
    expect(await card.locator('.test-model').innerText()).toBe('Тест');
  });
});

describe('models screen: server, systems and lower sections', () => {
  it('the Ollama install tries to start it up to 20 times, 1.5 s apart', async () => {
    const o = await openModels(
      { allow_internet: true },
      { ollama_status: { ok: MISSING }, setup_install_ollama: { ok: null }, ollama_start: { err: 'нет программы' } },
      [],
    );
    const button = o.page.locator('.model-server-card .server-action');
    expect(await button.innerText()).toBe('Установить Ollama');
    await button.click();
    for (let attempt = 1; attempt <= 20; attempt += 1) {
      await expect.poll(() => count(o, 'ollama_start')).toBe(attempt);
      expect(await button.isDisabled()).toBe(true);
      await o.page.clock.runFor(1500);
    }
    await expect.poll(() => button.innerText()).toBe('Установить Ollama');
    const starts = (await callsOf(o, 'ollama_start')).map((c) => c.at);
    expect(starts.slice(1).map((at, index) => at - starts[index])).toEqual(Array(19).fill(1500));
    expect(await o.page.locator('.toast.error').count()).toBe(0);
  });

  it('"Активировать" stores the system and switches routing on', async () => {
    const o = await openModels({ system: 'core', auto_route: false });
    const fusion = o.page.locator('.system-card[data-system="fusion"]');
    expect(await o.page.locator('.system-card[data-system="core"] .activate-system').count()).toBe(0);
    expect(await o.page.locator('.system-card[data-system="core"] .brain-badge').innerText()).toBe('готова');
    expect(await fusion.locator('.modules-line').innerText()).toBe(
      'Основной интеллект: Logic / Core / Cluster / Pulse · модулей подключено: 6/14',
    );
    await fusion.locator('.activate-system').click();
    await expect.poll(async () => lastSaved(o)).toMatchObject({ system: 'fusion', auto_route: true });
    await fusion.locator('.active-badge').waitFor();
  });

  it('polls the loaded models only while the server runs and the screen is shown', async () => {
    const o = await openModels({}, { ollama_ps: { ok: { models: [{ name: 'qwen3:8b', size: 1000, size_vram: 500 }, { name: 'x:1b', size: 10, size_vram: 0 }] } } });
    await expect.poll(() => o.page.locator('.loaded-share').allInnerTexts()).toEqual(['50% GPU', 'CPU']);
    expect(await o.page.locator('.loaded-model b').allInnerTexts()).toEqual(['Norvala Core 1.0', 'x:1b']);
    const first = await count(o, 'ollama_ps');
    await o.page.clock.runFor(3000);
    await expect.poll(() => count(o, 'ollama_ps')).toBe(first + 1);

    await setReply(o, 'ollama_status', { ok: STOPPED });
    await o.page.clock.runFor(12000);
    await expect.poll(() => o.page.locator('.model-server-card').count()).toBe(1);
    const stopped = await count(o, 'ollama_ps');
    await o.page.clock.runFor(9000);
    expect(await count(o, 'ollama_ps')).toBe(stopped);

    await setReply(o, 'ollama_status', { ok: RUNNING });
    await o.page.clock.runFor(15000);
    await expect.poll(async () => (await count(o, 'ollama_ps')) > stopped).toBe(true);
    await o.page.locator('.nav-item', { hasText: 'Настройки' }).click();
    await o.page.locator('.settings-screen').waitFor();
    const left = await count(o, 'ollama_ps');
    await o.page.clock.runFor(9000);
    expect(await count(o, 'ollama_ps')).toBe(left);
  });

  it('a GGUF import suggests the name and shows its stages on the button', async () => {
    const o = await openModels(
      {},
      {
        'dialog.open': { ok: '/home/me/Models/My Model (Q4).GGUF' },
        ollama_import_gguf: { ok: null, delay: 1000 },
      },
    );
    const button = o.page.locator('.import-gguf');
    await button.click();
    expect(await modal(o).locator('input').inputValue()).toBe('my-model-q4-');
    expect((await callsOf(o, 'dialog.open'))[0].args).toEqual([{ filters: [{ name: 'GGUF', extensions: ['gguf'] }], multiple: false }]);
    await modal(o).locator('.btn.primary').click();
    await expect.poll(() => button.innerText()).toBe('…');
    await o.fire('import-progress', { stage: 'hash', completed: 2, total: 5 });
    await expect.poll(() => button.innerText()).toBe('hash 40%');
    await o.fire('import-progress', { stage: 'upload' });
    await expect.poll(() => button.innerText()).toBe('upload');
    await o.fire('import-progress', { stage: 'create' });
    await expect.poll(() => button.innerText()).toBe('create');
    expect(await button.isDisabled()).toBe(true);
    await o.page.clock.runFor(1000);
    await o.page.locator('.toast', { hasText: 'Готово: my-model-q4-' }).waitFor();
    expect((await callsOf(o, 'ollama_import_gguf'))[0].args).toEqual({ path: '/home/me/Models/My Model (Q4).GGUF', name: 'my-model-q4-' });
    expect(await button.innerText()).toBe('Импорт GGUF');
  });

  it('a free tag downloads trimmed and its card cancels with its key; other models list only the unknown', async () => {
    const o = await openModels({}, { ollama_pull: { ok: null, delay: 60000 }, cancel_task: { ok: null } }, [...BRANDED_MODELS, { ...MODEL, name: 'mystery:7b', quantization: 'Q8_0' }]);
    expect(await o.page.locator('.other-model b').allInnerTexts()).toEqual(['mystery:7b']);
    await o.page.locator('.custom-tag').fill('  llama3.2:3b ');
    await o.page.locator('.download-tag').click();
    expect(await o.page.locator('.custom-tag').inputValue()).toBe('');
    await expect.poll(async () => (await callsOf(o, 'ollama_pull')).map((c) => c.args)).toEqual([{ name: 'llama3.2:3b' }]);
    await o.fire('pull-progress', { name: 'llama3.2:3b', status: 'pulling', completed: 1, total: 4 });
    const download = o.page.locator('.other-download[data-tag="llama3.2:3b"]');
    await expect.poll(() => download.locator('.download-status').innerText()).toBe('pulling');
    await download.locator('.cancel-download').click();
    await expect.poll(async () => (await callsOf(o, 'cancel_task')).map((c) => c.args)).toEqual([{ key: 'pull:llama3.2:3b' }]);
  });
});

describe('models screen: user models', () => {
  it('refuses the name of a built-in model, then creates one and lists it', async () => {
    const o = await openModels({}, { model_create: { ok: null } });
    await o.page.locator('.open-constructor').click();
    await o.page.locator('.custom-name').fill('Core');
    expect(await o.page.locator('.custom-tag-preview').innerText()).toBe('Ollama: norvala-core:1.0');
    await o.page.locator('.create-custom').click();
    await o.page.locator('.toast.error', { hasText: 'Это имя занято встроенной моделью' }).waitFor();
    expect(await count(o, 'model_create')).toBe(0);

    await o.page.locator('.custom-name').fill('Study Buddy');
    await o.page.locator('.custom-icon[data-icon="script"]').click();
    await choose(o.page.locator('.custom-ctx'), '16384');
    await setReply(o, 'ollama_list', { ok: [...BRANDED_MODELS, { ...MODEL, name: 'norvala-study-buddy:1.0' }] });
    await o.page.locator('.create-custom').click();
    await o.page.locator('.toast', { hasText: 'Модель создана: Study Buddy' }).waitFor();
    const create = (await callsOf(o, 'model_create')).at(-1)!.args as Record<string, unknown>;
    expect(create).toMatchObject({ name: 'norvala-study-buddy:1.0', from: 'qwen3:8b', parameters: { temperature: 0.7, num_ctx: 16384 } });
    expect(String(create.system).split('\n')[0]).toBe('Ты — Study Buddy, собственная модель пользователя в Norvala. ');
    expect((await lastSaved(o)).custom_models).toEqual([
      { tag: 'norvala-study-buddy:1.0', name: 'Study Buddy', icon: 'script', desc: '', base: 'qwen3:8b' },
    ]);
    expect(await o.page.locator('.constructor-form').count()).toBe(0);
    const entry = o.page.locator('.custom-model[data-tag="norvala-study-buddy:1.0"]');
    await entry.locator('.use-custom').waitFor();
  });

  it('a user model whose server model is gone shows "Основа удалена"', async () => {
    const o = await openModels({
      custom_models: [{ tag: 'norvala-nova:1.0', name: 'Nova', icon: 'auto', desc: 'Помощник', base: 'qwen3:8b' }],
    });
    const entry = o.page.locator('.custom-model[data-tag="norvala-nova:1.0"]');
    expect(await entry.locator('.base-removed').innerText()).toBe('Основа удалена');
    expect(await entry.locator('.use-custom').count()).toBe(0);
  });
});

describe('models screen: cloud card', () => {
  it('connect switches the internet on without asking and loads the server list', async () => {
    const o = await openModels(
      { allow_internet: false, cloud_url: 'http://10.0.0.5:8000/v1', cloud_preset: 'other' },
      { cloud_models: { ok: ['m-small', 'm-large'] } },
    );
    await o.page.locator('.cloud-head').click();
    expect(await o.page.locator('.cloud-key').getAttribute('type')).toBe('password');
    expect(await o.page.locator('.cloud-key').getAttribute('placeholder')).toBe('sk-…');
    await o.page.locator('.cloud-connect').click();
    await o.page.locator('.toast', { hasText: 'Подключено. Моделей на сервере: 2' }).waitFor();
    expect(await modal(o).count()).toBe(0);
    expect((await saved(o))[0]).toMatchObject({ allow_internet: true });
    expect(await optionTexts(o.page.locator('.cloud-role[data-family="core"]'))).toEqual(['— локально —', 'm-small', 'm-large']);
  });

  it('the cloud switch asks first, and switching it off leaves internet and routing as they are', async () => {
    const o = await openModels({ allow_internet: false, auto_route: false, cloud_preset: 'own' });
    await o.page.locator('.cloud-head').click();
    expect(await o.page.locator('.cloud-key').getAttribute('placeholder')).toBe('не обязательно');
    await o.page.locator('.cloud-switch input').click();
    expect(await modal(o).locator('h3').innerText()).toBe('Доступ в интернет');
    await modal(o).locator('.btn').first().click();
    expect(await saved(o)).toEqual([]);
    await o.page.locator('.cloud-switch input').click();
    await modal(o).locator('.btn.primary').click();
    await expect.poll(() => lastSaved(o)).toMatchObject({ cloud_enabled: true, allow_internet: true, auto_route: true });

    const off = await openModels({ cloud_enabled: true, allow_internet: false, auto_route: false });
    await off.page.locator('.cloud-switch input').click();
    await expect.poll(() => lastSaved(off)).toMatchObject({ cloud_enabled: false, allow_internet: false, auto_route: false });
    expect(await modal(off).count()).toBe(0);
  });

  it('a role test shows its time and answer', async () => {
    const o = await openModels(
      { cloud_enabled: true, allow_internet: true, cloud_preset: 'groq', cloud_map: { core: 'llama-3.3-70b' } },
      { cloud_test: { ok: { ms: 120, answer: 'да' } } },
    );
    await o.page.locator('.cloud-role[data-family="core"] .test-role').click();
    await o.page.locator('.toast', { hasText: 'Norvala Core: 120 мс — «да»' }).waitFor();
    expect((await callsOf(o, 'cloud_test'))[0].args).toEqual({ model: 'llama-3.3-70b' });
    expect(await o.page.locator('.cloud-role[data-family="pulse"] .test-role').count()).toBe(0);
  });
});

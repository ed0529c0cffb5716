import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { choose, optionTexts, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession();

const ADMIN_POLICY = { published: { code: false }, version: 2, policy_url: '' };

async function openSettings(settings: Record<string, unknown> = {}, replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: 'qwen3:8b', ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      stt_status: { ok: { binary: false, models: [] } },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item').last().click();
  await o.page.locator('.settings-screen').waitFor();
  return o;
}

const saved = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);

const lastSaved = async (o: OpenedPage) => (await saved(o)).at(-1) ?? {};

const confirmDialog = (o: OpenedPage) => o.page.locator('.modal');

describe('settings screen', () => {
  it('stores "-1m" for never and 0 for an emptied threads field', async () => {
    const o = await openSettings({ num_thread: 6 });
    await choose(o.page.locator('.keep-alive'), { label: 'никогда' });
    await expect.poll(async () => (await lastSaved(o)).keep_alive).toBe('-1m');
    expect(await o.page.locator('.keep-alive .select-label').innerText()).toBe('никогда');

    await o.page.locator('input.num-thread').fill('');
    await expect.poll(async () => (await lastSaved(o)).num_thread).toBe(0);
    await o.screenshot('settings');
  });

  it('a wake start that fails leaves the switch off and shows why', async () => {
    const o = await openSettings();
    await o.page.locator('.wake-switch input').click();
    await o.page.locator('.toast.error', { hasText: 'Сначала установите распознавание речи' }).waitFor();
    expect(await o.page.locator('.wake-switch input').isChecked()).toBe(false);
    expect((await saved(o)).some((value) => value.wake_word === true)).toBe(false);
  });

  it("lists the speech service's voices beside the engine's and stores the one picked", async () => {
    const o = await openSettings({}, {
      tts_voices: { ok: [{ name: 'Russian', lang: 'ru' }, { name: 'Ukrainian', lang: 'uk' }] },
      save_settings: { ok: null },
    });
    const list = o.page.locator('.tts-voice');
    const serviceVoices = async () => (await optionTexts(list)).filter((text) => text.endsWith('· speech-dispatcher'));
    await expect.poll(serviceVoices).toEqual(['Russian (ru) · speech-dispatcher', 'Ukrainian (uk) · speech-dispatcher']);
    expect(await o.page.locator('.no-voices').count()).toBe(0);
    await choose(list, 'Ukrainian');
    await expect.poll(async () => (await lastSaved(o)).tts_voice).toBe('Ukrainian');
  });

  it('shows a speech-model download without a total as 0 %, and ignores the model server download', async () => {
    const o = await openSettings();
    await expect.poll(() => o.listenerCount('download-progress')).toBe(1);
    const button = o.page.locator('.stt-install');
    expect(await button.innerText()).toBe('Установить');
    await o.fire('download-progress', { what: 'ollama', completed: 10, total: 100 });
    await o.fire('download-progress', { what: 'whisper-model', completed: 1000 });
    await expect.poll(() => button.innerText()).toBe('модель: 0%');
    expect(await button.isDisabled()).toBe(true);
  });

  it('the island switch saves, then hides the window', async () => {
    const o = await openSettings({ island: true }, { 'windows.hide': { ok: null } });
    await o.page.locator('.island-switch input').click();
    await expect.poll(async () => (await o.names()).includes('windows.hide')).toBe(true);
    const names = await o.names();
    const save = names.lastIndexOf('save_settings');
    expect(save).toBeGreaterThan(-1);
    expect(save).toBeLessThan(names.indexOf('windows.hide'));
    expect((await lastSaved(o)).island).toBe(false);
    expect((await o.calls()).find((c) => c.name === 'windows.hide')?.args).toEqual(['island']);
  });

  it('the reset keeps the default model and the wizard done; the wizard button brings the wizard', async () => {
    const o = await openSettings({ theme: 'light', accent: '#10b981', language: 'en', allow_files: true });
    await o.page.locator('.reset-settings').click();
    expect(await confirmDialog(o).locator('h3').innerText()).toBe('Reset settings?');
    await confirmDialog(o).locator('.btn.danger, .btn.primary').last().click();
    await expect.poll(async () => (await lastSaved(o)).theme).toBe('midnight');
    const value = await lastSaved(o);
    expect(value).toMatchObject({
      accent: '#3478ff',
      language: 'ru',
      allow_files: false,
      setup_done: true,
      default_model: 'qwen3:8b',
    });
    expect(await o.page.locator('.settings-screen h1').innerText()).toBe('Настройки');

    await o.page.locator('.run-wizard').click();
    await o.page.locator('.wizard').waitFor();
    expect((await lastSaved(o)).setup_done).toBe(false);
    expect(await o.page.locator('.sidebar').count()).toBe(0);
  });
});

describe('administration', () => {
  const adminReplies: FakeReplies = {
    admin_status: { ok: true },
    policy_current: { ok: ADMIN_POLICY },
  };

  it('unrestricted mode asks, then saves seven keys at once; switching off saves it alone', async () => {
    const o = await openSettings({}, adminReplies);
    const box = o.page.locator('.unrestricted input');
    await box.click();
    expect(await confirmDialog(o).locator('h3').innerText()).toBe('Режим без ограничений');
    await confirmDialog(o).locator('.actions .btn').last().click();
    await expect.poll(async () => (await lastSaved(o)).admin_unrestricted).toBe(true);
    expect(await lastSaved(o)).toMatchObject({
      allow_internet: true,
      allow_files: true,
      allow_control: true,
      allow_screen: true,
      allow_camera: true,
      tools: true,
    });
    const count = (await saved(o)).length;
    expect(count).toBe(1);

    await box.click();
    await expect.poll(async () => (await saved(o)).length).toBe(2);
    expect(await lastSaved(o)).toMatchObject({ admin_unrestricted: false, allow_files: true, allow_camera: true, tools: true });
    expect(await confirmDialog(o).count()).toBe(0);
  });

  it('publishes the working map with the trimmed address, and the new version resets the copies', async () => {
    const o = await openSettings(
      {},
      {
        ...adminReplies,
        policy_current: [{ ok: ADMIN_POLICY }, { ok: { published: { code: false, bit: false }, version: 3, policy_url: '' } }],
        policy_publish: { ok: null },
      },
    );
    expect(await o.page.locator('.policy-version').innerText()).toBe('версия политики: 2');
    expect(await o.page.locator('.feature').count()).toBe(20);
    const cloud = o.page.locator('.feature[data-feature="cloud"]');
    await cloud.locator('input').click();
    expect(await cloud.locator('.badge').innerText()).toBe('скрыто');
    await cloud.locator('input').click();
    await o.page.locator('.feature[data-feature="bit"] input').click();
    await o.page.locator('.policy-url').fill('   ');
    await o.page.locator('.publish').click();
    await o.page.locator('.toast', { hasText: 'Опубликовано и подписано' }).waitFor();
    const publish = (await o.calls()).find((c) => c.name === 'policy_publish');
    expect(publish?.args).toEqual({ published: { code: false, cloud: true, bit: false }, policyUrl: '' });

    await expect.poll(() => o.page.locator('.policy-version').innerText()).toBe('версия политики: 3');
    expect(await o.page.locator('.feature[data-feature="bit"] .badge').innerText()).toBe('скрыто');
    expect(await o.page.locator('.feature[data-feature="cloud"] input').isChecked()).toBe(true);
  });

  it('a policy file that is not JSON calls no policy_apply and says why', async () => {
    const o = await openSettings(
      {},
      { 'dialog.open': { ok: '/home/u/policy.json' }, extract_document: { ok: { name: 'policy.json', text: 'not json', chars: 8 } } },
    );
    expect(await o.page.locator('.user-policy').innerText()).toContain('Доступны все модели и функции.');
    await o.page.locator('.apply-policy').click();
    await o.page.locator('.toast.error').waitFor();
    expect(await o.names()).not.toContain('policy_apply');
    expect((await o.calls()).find((c) => c.name === 'dialog.open')?.args).toEqual([
      { filters: [{ name: 'JSON', extensions: ['json'] }], multiple: false },
    ]);
  });

  it('importing the key switches the form to the administrator form', async () => {
    const o = await openSettings(
      {},
      {
        'dialog.open': { ok: '/home/u/admin.key' },
        admin_import_key: { ok: null },
        admin_status: [{ ok: false }, { ok: true }],
      },
    );
    expect(await o.page.locator('[data-section="policy"] h2').innerText()).toBe('Политика публикации');
    await o.page.locator('.admin-key').click();
    await o.page.locator('.toast', { hasText: 'Ключ администратора подключён' }).waitFor();
    expect((await o.calls()).find((c) => c.name === 'admin_import_key')?.args).toEqual({ path: '/home/u/admin.key' });
    await o.page.locator('.admin-form').waitFor();
    expect(await o.page.locator('[data-section="policy"] h2').innerText()).toBe('Администрирование');
    expect(await o.page.locator('.admin-key').count()).toBe(0);
  });
});

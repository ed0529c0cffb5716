// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../../e2e/fake-bridge';

let fake: FakeControl;

const bootReplies = (overrides: FakeReplies = {}): FakeReplies => ({
  get_settings: { ok: { setup_done: true } },
  admin_status: { ok: false },
  policy_current: { ok: { published: {}, version: 0, policy_url: '' } },
  policy_fetch: { ok: null },
  list_chats: { ok: [] },
  list_projects: { ok: [] },
  list_agents: { ok: [] },
  list_prompts: { ok: [] },
  ollama_status: { ok: { running: true, version: '0.9.0', installed: true, exe: '/usr/bin/ollama' } },
  ollama_list: { ok: [{ name: 'qwen3:8b', size: 1 }] },
  save_settings: { ok: null },
  ...overrides,
});

async function boot(replies: FakeReplies) {
  vi.resetModules();
  fake = installFakeBridge(replies);
  const app = await import('../../stores/app');
  const settings = await import('../../stores/settings');
  const { bootMainWindow } = await import('./boot');
  return { app, settings, bootMainWindow };
}

const names = () => fake.calls.map((c) => c.name);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

// Each test imports the whole main-window module graph afresh; on a loaded machine the first, cold
// import alone can outlast the default ceiling, and a test cut off mid-boot leaves its listeners
// behind for the next one.
describe('bootMainWindow', { timeout: 60_000 }, () => {
  it('after a failed settings load shows the error, stops, and blocks saving', async () => {
    const { app, settings, bootMainWindow } = await boot(
      bootReplies({ get_settings: { err: 'database disk image is malformed' } }),
    );
    await bootMainWindow();
    expect(app.getApp().toasts).toEqual([
      {
        id: 1,
        text: 'Не удалось загрузить настройки: database disk image is malformed',
        error: true,
      },
    ]);
    expect(settings.currentSettings().setup_done).toBe(false);
    await expect(settings.updateSettings({ setup_done: true })).rejects.toThrow();
    vi.advanceTimersByTime(30000);
    expect(names()).toEqual(['get_settings']);
    expect(fake.listenerCount('settings-changed')).toBe(0);
  });

  it('goes on to its listeners and the poll when the branded-model pass fails to save', async () => {
    const { app, bootMainWindow } = await boot(bootReplies());
    app.setBrandedModelPass(() => Promise.reject('Не удалось сохранить настройки'));
    await bootMainWindow();
    expect(app.getApp().toasts.map((t) => [t.text, t.error])).toEqual([
      ['Не удалось сохранить настройки', true],
    ]);
    const events = ['chat-token', 'chat-tool', 'chat-notice', 'chat-done', 'settings-changed', 'notify', 'admin-auto'];
    for (const event of events) {
      expect(fake.listenerCount(event)).toBe(1);
    }
    const before = names().filter((n) => n === 'ollama_status').length;
    await vi.advanceTimersByTimeAsync(15000);
    expect(names().filter((n) => n === 'ollama_status').length).toBe(before + 1);
  });

  it('follows settings-changed, notify and admin-auto', async () => {
    const { app, settings, bootMainWindow } = await boot(bootReplies());
    await bootMainWindow();
    fake.fire('settings-changed', { language: 'en', theme: 'light' });
    fake.fire('notify', { text: 'Модель qwen3:8b загружена' });
    fake.fire('admin-auto', { chat_id: 1, tool: 'run_command', details: 'ls' });
    await vi.waitFor(() => expect(app.getApp().toasts).toHaveLength(2));
    expect(settings.currentSettings()).toEqual({ language: 'en', theme: 'light' });
    expect(app.getApp().toasts.map((t) => [t.text, t.error])).toEqual([
      ['Модель qwen3:8b загружена', false],
      ['Разрешено автоматически (админ): run_command', false],
    ]);
    expect(fake.calls.filter((c) => c.name === 'save_settings')).toEqual([]);
  });

  it.each([
    ['island on and set up', { setup_done: true, island: true }, true],
    ['island off', { setup_done: true, island: false }, false],
    ['first run (nothing stored)', null, false],
  ])('shows the island window only when both island and setup_done are set: %s', async (_c, stored, shown) => {
    const { bootMainWindow } = await boot(bootReplies({ get_settings: { ok: stored } }));
    await bootMainWindow();
    expect(names().includes('windows.show')).toBe(shown);
  });

  it('ignores a missing island window', async () => {
    const { app, bootMainWindow } = await boot(bootReplies({ 'windows.show': { err: 'нет окна' } }));
    await bootMainWindow();
    expect(app.getApp().toasts).toEqual([]);
    expect(fake.listenerCount('notify')).toBe(1);
  });

  it('starts the wake loop when the wake phrase is on and the microphone is not muted', async () => {
    const { app, bootMainWindow } = await boot(
      bootReplies({
        get_settings: { ok: { setup_done: true, wake_word: true } },
        stt_status: { ok: { binary: false, models: [] } },
      }),
    );
    await bootMainWindow();
    await vi.waitFor(() => expect(app.getApp().toasts).toHaveLength(1));
    expect(app.getApp().toasts[0]).toMatchObject({
      text: 'Сначала установите распознавание речи (Настройки → Голос)',
      error: true,
    });
    expect(fake.listenerCount('voice-activate')).toBe(1);
  });

  it.each([
    ['the wake phrase off', { setup_done: true }],
    ['the microphone muted', { setup_done: true, wake_word: true, mic_muted: true }],
  ])('leaves the wake loop off with %s', async (_case, stored) => {
    const { bootMainWindow } = await boot(bootReplies({ get_settings: { ok: stored } }));
    await bootMainWindow();
    expect(names()).not.toContain('stt_status');
  });

  it('keeps the lists that loaded when others fail', async () => {
    const { app, bootMainWindow } = await boot(
      bootReplies({
        list_chats: { err: 'locked' },
        list_projects: { ok: [{ id: 1, name: 'P', system_prompt: '' }] },
      }),
    );
    await bootMainWindow();
    expect(app.getApp().projects).toHaveLength(1);
    expect(app.getApp().chats).toEqual([]);
    expect(app.getApp().toasts).toEqual([]);
  });
});

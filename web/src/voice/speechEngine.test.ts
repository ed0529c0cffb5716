// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

let fake: FakeControl;

async function page(settings: Record<string, unknown>, replies: FakeReplies = {}) {
  vi.resetModules();
  fake = installFakeBridge({ get_settings: { ok: settings }, save_settings: { ok: null }, ...replies });
  const store = await import('../stores/settings');
  await store.loadSettings();
  const app = await import('../stores/app');
  const engine = await import('./speechEngine');
  return { store, app, engine };
}

const saved = () =>
  fake.calls.filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);

describe('speechInstallProgress', () => {
  it.each([
    [{ what: 'whisper', completed: 25, total: 100 }, 'Norvala Wave: 25%'],
    [{ what: 'whisper-model', completed: 5_000_000, total: 0 }, 'модель: 0%'],
    [{ what: 'whisper-model', completed: 10 }, 'модель: 0%'],
    [{ what: 'whisper-model', completed: 2, total: 3, done: true }, 'модель: 67%'],
    [{ what: 'ollama', completed: 1, total: 2 }, null],
    [{ what: 'render-model', completed: 1, total: 2 }, null],
  ])('%j reads %s', async (event, text) => {
    const { engine } = await page({});
    expect(engine.speechInstallProgress(event)).toBe(text);
  });

  it('names the model in the interface language', async () => {
    const { engine } = await page({ language: 'en' });
    expect(engine.speechInstallProgress({ what: 'whisper-model', completed: 1, total: 4 })).toBe('model: 25%');
  });
});

describe('installSpeechEngine', () => {
  it('with the internet off asks first; a refusal ends it', async () => {
    const { engine } = await page({});
    const ask = vi.fn(async () => false);
    const progress: string[] = [];
    expect(await engine.installSpeechEngine('base', ask, (t) => progress.push(t))).toBe(false);
    expect(ask).toHaveBeenCalledWith(
      'Доступ в интернет',
      'Для скачивания Norvala Wave нужен интернет. Разрешить загрузки?',
    );
    expect(fake.calls.map((c) => c.name)).toEqual(['get_settings']);
    expect(progress).toEqual([]);
  });

  it('on consent switches the internet on, installs, and keeps the model', async () => {
    const { engine, app } = await page({}, { stt_install: { ok: null } });
    const progress: string[] = [];
    expect(await engine.installSpeechEngine('small', async () => true, (t) => progress.push(t))).toBe(true);
    expect(fake.calls.find((c) => c.name === 'stt_install')?.args).toEqual({ model: 'small' });
    expect(saved().map((s) => [s.allow_internet, s.whisper_model])).toEqual([
      [true, 'base'],
      [true, 'small'],
    ]);
    expect(progress).toEqual(['…', '']);
    expect(app.getApp().toasts.map((t) => [t.text, t.error])).toEqual([['Готово', false]]);
  });

  it('asks even when the model is already there, and shows a failure as an error', async () => {
    const { engine, app } = await page(
      { allow_internet: true },
      { stt_install: { err: 'Загрузка whisper: HTTP 404 Not Found' } },
    );
    const ask = vi.fn(async () => true);
    const progress: string[] = [];
    expect(await engine.installSpeechEngine('base', ask, (t) => progress.push(t))).toBe(true);
    expect(ask).not.toHaveBeenCalled();
    expect(saved()).toEqual([]);
    expect(progress).toEqual(['…', '']);
    expect(app.getApp().toasts.map((t) => [t.text, t.error])).toEqual([['Загрузка whisper: HTTP 404 Not Found', true]]);
  });
});

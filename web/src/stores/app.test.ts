// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

let fake: FakeControl;

async function freshStore(replies: FakeReplies): Promise<typeof import('./app')> {
  vi.resetModules();
  fake = installFakeBridge(replies);
  return import('./app');
}

const running = { ok: { running: true, version: '0.9.0', installed: true, exe: '/usr/bin/ollama' } };
const model = (name: string) => ({
  name,
  size: 1,
  family: '',
  parameter_size: '',
  quantization: '',
  modified_at: '',
});

afterEach(() => {
  vi.useRealTimers();
});

describe('setApp and setView', () => {
  it('replaces only the patched fields', async () => {
    const app = await freshStore({});
    const before = app.getApp();
    app.setApp({ chatId: 4 });
    expect(app.getApp()).not.toBe(before);
    expect(app.getApp().chats).toBe(before.chats);
    expect(app.getApp().chatId).toBe(4);
  });

  it('sets the chat only when one (or null) is passed', async () => {
    const app = await freshStore({});
    app.setView('chat', 7);
    app.setView('models');
    expect([app.getApp().view, app.getApp().chatId]).toEqual(['models', 7]);
    app.setView('chat', null);
    expect([app.getApp().view, app.getApp().chatId]).toEqual(['chat', null]);
  });
});

describe('reload functions', () => {
  it('keeps the field and passes the rejection on a failure', async () => {
    const app = await freshStore({ list_chats: [{ ok: [{ id: 1 }] }, { err: 'locked' }] });
    await app.reloadChats();
    await expect(app.reloadChats()).rejects.toBe('locked');
    expect(app.getApp().chats).toEqual([{ id: 1 }]);
    expect(fake.calls[0].args).toEqual({ query: null });
  });
});

describe('refreshServer', () => {
  it('counts a failed status as a stopped server and lists nothing', async () => {
    const app = await freshStore({ ollama_status: { err: 'x' } });
    app.setApp({ models: [model('old')] });
    expect(await app.refreshServer()).toBeNull();
    expect(app.getApp().ollama).toBeNull();
    expect(app.getApp().models).toEqual([]);
    expect(fake.calls.map((c) => c.name)).toEqual(['ollama_status']);
  });

  it('counts a failed list as an empty list', async () => {
    const app = await freshStore({ ollama_status: running, ollama_list: { err: 'Ollama 500' } });
    await app.refreshServer();
    expect(app.getApp().ollama?.running).toBe(true);
    expect(app.getApp().models).toEqual([]);
  });

  it('runs one branded-model pass at a time and relists when it changed something', async () => {
    const app = await freshStore({
      ollama_status: running,
      ollama_list: [{ ok: [model('a')] }, { ok: [model('a')] }, { ok: [model('a'), model('norvala-core:1.0')] }],
    });
    let finish: (changed: boolean) => void = () => {};
    const pass = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
    app.setBrandedModelPass(pass);
    const first = app.refreshServer();
    await vi.waitFor(() => expect(pass).toHaveBeenCalledTimes(1));
    await app.refreshServer();
    expect(pass).toHaveBeenCalledTimes(1);
    finish(true);
    await first;
    expect(app.getApp().models.map((m) => m.name)).toEqual(['a', 'norvala-core:1.0']);
  });

  it('clears the pass mark when the pass fails, and passes the failure on', async () => {
    const app = await freshStore({ ollama_status: running, ollama_list: { ok: [model('a')] } });
    const pass = vi.fn().mockRejectedValueOnce('disk full').mockResolvedValue(false);
    app.setBrandedModelPass(pass);
    await expect(app.refreshServer()).rejects.toBe('disk full');
    await app.refreshServer();
    expect(pass).toHaveBeenCalledTimes(2);
  });
});

describe('showToast', () => {
  it('removes each toast by its own id after 3.5 s, or 7 s for an error', async () => {
    vi.useFakeTimers();
    const app = await freshStore({});
    app.showToast('saved failed', true);
    app.showToast('hello');
    const ids = app.getApp().toasts.map((t) => [t.id, t.error]);
    expect(ids).toEqual([
      [1, true],
      [2, false],
    ]);
    vi.advanceTimersByTime(3499);
    expect(app.getApp().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(app.getApp().toasts.map((t) => t.text)).toEqual(['saved failed']);
    vi.advanceTimersByTime(3500);
    expect(app.getApp().toasts).toEqual([]);
  });
});

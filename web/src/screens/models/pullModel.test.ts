// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../../e2e/fake-bridge';

let fake: FakeControl;

async function page(stored: Record<string, unknown>, replies: FakeReplies = {}) {
  vi.resetModules();
  fake = installFakeBridge({ get_settings: { ok: stored }, save_settings: { ok: null }, ollama_pull: { ok: null }, ...replies });
  const settings = await import('../../stores/settings');
  await settings.loadSettings();
  return { settings, pullModel: (await import('./pullModel')).pullModel, app: await import('../../stores/app') };
}

const saved = () => fake.calls.filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);

describe('pullModel', () => {
  it.each([
    { name: 'the first chat model becomes the default', stored: {}, tag: 'qwen3:8b', patch: { default_model: 'qwen3:8b' } },
    { name: 'a later chat model leaves the default', stored: { default_model: 'qwen3:4b' }, tag: 'qwen3:8b', patch: null },
    { name: 'an embedding model sets embed_model only', stored: {}, tag: 'nomic-embed-text', patch: { embed_model: 'nomic-embed-text', default_model: '' } },
    { name: 'the stored embedding model is not saved again', stored: { embed_model: 'bge-m3' }, tag: 'bge-m3', patch: null },
  ])('$name', async ({ stored, tag, patch }) => {
    const { pullModel } = await page(stored);
    await pullModel(tag);
    expect(fake.calls.find((c) => c.name === 'ollama_pull')?.args).toEqual({ name: tag });
    if (patch === null) expect(saved()).toEqual([]);
    else expect(saved()).toEqual([expect.objectContaining(patch)]);
  });

  it('stays silent on a pause and shows other failures', async () => {
    const { pullModel, app } = await page({}, { ollama_pull: [{ err: 'Отменено' }, { err: 'Нет доступа в интернет' }] });
    await pullModel('qwen3:8b');
    expect(app.getApp().toasts).toEqual([]);
    await pullModel('qwen3:8b');
    expect(app.getApp().toasts).toEqual([expect.objectContaining({ text: 'Нет доступа в интернет', error: true })]);
    expect(saved()).toEqual([]);
  });
});

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

type SettingsModule = typeof import('./settings');

let fake: FakeControl;

async function freshStore(replies: FakeReplies): Promise<SettingsModule> {
  vi.resetModules();
  fake = installFakeBridge(replies);
  return import('./settings');
}

const savedValues = () =>
  fake.calls.filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: object }).value);

beforeEach(() => {
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
});

describe('loadSettings', () => {
  it('gives the defaults for a null reply', async () => {
    const store = await freshStore({ get_settings: { ok: null } });
    const settings = await store.loadSettings();
    expect(settings).toEqual(store.SettingsDefaults);
    expect(Object.keys(settings)).toHaveLength(55);
  });

  it('lays stored keys over the defaults shallowly and keeps unknown keys', async () => {
    const store = await freshStore({
      get_settings: { ok: { variants: { core: 'qwen3:8b' }, language: 'uk', retired_key: 7 } },
    });
    const settings = await store.loadSettings();
    expect(settings.theme).toBe('midnight');
    expect(settings.variants).toEqual({ core: 'qwen3:8b' });
    expect(settings.retired_key).toBe(7);
    expect(store.currentLanguage()).toBe('uk');
  });

  it('does not share default objects between loads', async () => {
    const store = await freshStore({ get_settings: { ok: null } });
    const settings = await store.loadSettings();
    settings.variants.core = 'x';
    expect(store.SettingsDefaults.variants).toEqual({});
  });

  it('writes the appearance onto the page root', async () => {
    const store = await freshStore({
      get_settings: {
        ok: { theme: 'light', accent: '#ff0000', font_size: 17, radius: 8, blur: false, animations: false },
      },
    });
    await store.loadSettings();
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--accent')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--font-size')).toBe('17px');
    expect(root.style.getPropertyValue('--radius')).toBe('8px');
    expect(root.classList.contains('no-blur')).toBe(true);
    expect(root.classList.contains('no-anim')).toBe(true);
  });

  it('passes a failure on, keeps the defaults and blocks saving', async () => {
    const store = await freshStore({ get_settings: { err: 'database is locked' } });
    await expect(store.loadSettings()).rejects.toBe('database is locked');
    expect(store.currentSettings()).toEqual(store.SettingsDefaults);
    await expect(store.updateSettings({ setup_done: true })).rejects.toThrow();
    expect(store.currentSettings().setup_done).toBe(false);
    expect(savedValues()).toEqual([]);
    expect(fake.emitted).toEqual([]);
  });
});

describe('updateSettings', () => {
  it('saves the whole object, then tells every window', async () => {
    const store = await freshStore({
      get_settings: { ok: { retired_key: 'kept' } },
      save_settings: { ok: null },
    });
    await store.loadSettings();
    await store.updateSettings({ theme: 'ocean' });
    const expected = { ...store.SettingsDefaults, retired_key: 'kept', theme: 'ocean' };
    expect(savedValues()).toEqual([expected]);
    expect(fake.emitted).toEqual([{ event: 'settings-changed', payload: expected }]);
    expect(document.documentElement.getAttribute('data-theme')).toBe('ocean');
  });

  it('keeps quick patches from overwriting each other and saves them in order', async () => {
    const store = await freshStore({ get_settings: { ok: null }, save_settings: { ok: null } });
    await store.loadSettings();
    await Promise.all([store.updateSettings({ theme: 'light' }), store.updateSettings({ blur: false })]);
    const saved = savedValues() as { theme: string; blur: boolean }[];
    expect(saved.map((s) => [s.theme, s.blur])).toEqual([
      ['light', true],
      ['light', false],
    ]);
  });

  it('on a failed save keeps the change in memory, sends nothing and rejects', async () => {
    const store = await freshStore({
      get_settings: { ok: null },
      save_settings: { err: 'disk I/O error' },
    });
    await store.loadSettings();
    await expect(store.updateSettings({ language: 'en' })).rejects.toBe('disk I/O error');
    expect(store.currentSettings().language).toBe('en');
    expect(store.currentLanguage()).toBe('en');
    expect(fake.emitted).toEqual([]);
  });
});

describe('applySettings', () => {
  it('takes the object as it is, without merging, saving or sending', async () => {
    const store = await freshStore({ get_settings: { ok: null } });
    await store.loadSettings();
    const partial = { language: 'en', theme: 'amoled' } as unknown as Parameters<
      SettingsModule['applySettings']
    >[0];
    store.applySettings(partial);
    expect(store.currentSettings()).toEqual({ language: 'en', theme: 'amoled' });
    expect(store.currentLanguage()).toBe('en');
    expect(document.documentElement.getAttribute('data-theme')).toBe('amoled');
    expect(document.documentElement.style.getPropertyValue('--accent')).toBe('');
    expect(fake.calls.map((c) => c.name)).toEqual(['get_settings']);
    expect(fake.emitted).toEqual([]);
  });
});

// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

let fake: FakeControl;

async function freshStore(replies: FakeReplies): Promise<typeof import('./policy')> {
  vi.resetModules();
  fake = installFakeBridge(replies);
  return import('./policy');
}

const policyOf = (published: Record<string, boolean>, version = 1) => ({
  ok: { published, policy_url: '', version, issued_at: '2026-01-01T00:00:00Z' },
});

describe('featureVisible', () => {
  it.each([
    ['an unmentioned key', false, {}, 'code', true],
    ['a key published true', false, { code: true }, 'code', true],
    ['a key set to false', false, { code: false }, 'code', false],
    ['a key set to false, for the administrator', true, { code: false }, 'code', true],
    ['a hidden system', false, { 'sys:fusion': false }, 'sys:fusion', false],
  ])('%s', async (_case, admin, published, key, visible) => {
    const store = await freshStore({
      admin_status: { ok: admin },
      policy_current: policyOf(published),
      policy_fetch: { ok: null },
    });
    await store.loadPolicy();
    expect(store.featureVisible(key)).toBe(visible);
    expect(store.isPublished(key)).toBe(published[key as keyof typeof published] !== false);
  });
});

describe('loadPolicy', () => {
  it('treats a failed admin_status as no administrator and a failed policy_current as no change', async () => {
    const store = await freshStore({
      admin_status: { err: 'boom' },
      policy_current: { err: 'boom' },
      policy_fetch: { err: 'offline' },
    });
    await store.loadPolicy();
    expect(store.isAdmin()).toBe(false);
    expect(store.featureVisible('cloud')).toBe(true);
    expect(fake.calls.map((c) => c.name)).toEqual(['admin_status', 'policy_current', 'policy_fetch']);
  });

  it('takes a fetched policy in the background', async () => {
    const store = await freshStore({
      admin_status: { ok: false },
      policy_current: policyOf({}),
      policy_fetch: { ...policyOf({ cloud: false }, 2), delay: 5 },
    });
    await store.loadPolicy();
    expect(store.featureVisible('cloud')).toBe(true);
    await vi.waitFor(() => expect(store.featureVisible('cloud')).toBe(false));
  });
});

describe('policy changes', () => {
  it('applyPolicy of text that is not JSON fails with the parser message and calls nothing', async () => {
    const store = await freshStore({});
    await expect(store.applyPolicy('{not json')).rejects.toThrow(SyntaxError);
    expect(fake.calls).toEqual([]);
  });

  it('applyPolicy sends the parsed document and takes its reply', async () => {
    const signed = { norvala_policy: 2, payload: '{}', signature: 'ab' };
    const store = await freshStore({ policy_apply: policyOf({ pixel: false }, 3) });
    await store.applyPolicy(JSON.stringify(signed));
    expect(fake.calls[0].args).toEqual({ signed });
    expect(store.featureVisible('pixel')).toBe(false);
  });

  it('publishPolicy publishes, then reads the current policy', async () => {
    const store = await freshStore({
      policy_publish: { ok: null },
      policy_current: policyOf({ audio: false }, 4),
    });
    await store.publishPolicy({ audio: false }, 'http://127.0.0.1:8080/policy.json');
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ['policy_publish', { published: { audio: false }, policyUrl: 'http://127.0.0.1:8080/policy.json' }],
      ['policy_current', {}],
    ]);
    expect(store.isPublished('audio')).toBe(false);
  });

  it('publishPolicy passes the refusal to its caller', async () => {
    const store = await freshStore({ policy_publish: { err: 'Нужен ключ администратора' } });
    await expect(store.publishPolicy({}, '')).rejects.toBe('Нужен ключ администратора');
  });

  it('importAdminKey reloads the policy after the key is stored', async () => {
    const store = await freshStore({
      admin_import_key: { ok: null },
      admin_status: { ok: true },
      policy_current: policyOf({}),
      policy_fetch: { ok: null },
    });
    await store.importAdminKey('/home/u/admin.key');
    expect(store.isAdmin()).toBe(true);
    expect(fake.calls.map((c) => c.name)).toEqual([
      'admin_import_key',
      'admin_status',
      'policy_current',
      'policy_fetch',
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../../stores/settings';
import { followPolicy, publishedIn, setPublished, workingFrom } from './publication';
import { resetPatch } from './resetPatch';

describe('resetPatch', () => {
  it('returns every key to its default, keeps the wizard done and the chosen model', () => {
    const current = {
      ...defaultSettings(),
      theme: 'light',
      accent: '#f43f5e',
      language: 'en',
      allow_files: true,
      admin_unrestricted: true,
      learned: { core: { rules: ['кратко'], version: 1.2, updated: 1, count: 3 } },
      cloud_key: 'secret',
      setup_done: false,
      default_model: 'qwen3:8b',
    };
    expect(resetPatch(current)).toEqual({ ...defaultSettings(), setup_done: true, default_model: 'qwen3:8b' });
  });
});

describe('the working publication map', () => {
  const policy = { published: { code: false }, version: 3, policy_url: 'https://a.example/policy.json' };

  it('keeps a key switched off and on again as published, next to the keys the policy held', () => {
    let working = workingFrom(policy);
    working = setPublished(working, 'cloud', false);
    expect(publishedIn(working.published, 'cloud')).toBe(false);
    working = setPublished(working, 'cloud', true);
    expect(working.published).toEqual({ code: false, cloud: true });
    expect(publishedIn(working.published, 'bit')).toBe(true);
  });

  it('holds the copies while the version holds and starts again from a new version', () => {
    const working = { ...setPublished(workingFrom(policy), 'bit', false), policyUrl: 'https://b.example' };
    expect(followPolicy(working, { ...policy })).toBe(working);
    const next = { published: { cloud: false }, version: 4, policy_url: '' };
    expect(followPolicy(working, next)).toEqual({ version: 4, published: { cloud: false }, policyUrl: '' });
  });
});

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { brandedTag, familyById } from '../../models/catalog';
import { applySettings, currentSettings } from '../../stores/settings';
import { engineTabModel, MeshModelFamilies, MotionModelFamilies } from './engineModel';
import { downloadLabel, effectiveModel, imagePrompt } from './imageRequest';
import { openingTab, visibleTabs } from './studioTabs';

describe('effectiveModel', () => {
  it.each([
    ['sd15.safetensors', ['a.safetensors', 'sd_turbo.safetensors'], 'sd15.safetensors'],
    ['', ['a.safetensors', 'sd_turbo.safetensors'], 'sd_turbo.safetensors'],
    ['', ['a.safetensors', 'b.gguf'], 'a.safetensors'],
    ['', [], ''],
  ])('chosen %j among %j is %j', (chosen, models, model) => {
    expect(effectiveModel(chosen, models)).toBe(model);
  });
});

describe('imagePrompt', () => {
  it.each([
    ['icon', 'fire sword', 'fire sword, game icon, centered, single object, clean dark background, high detail, sharp'],
    ['pixel', 'knight', 'knight, pixel art, game sprite, flat colors'],
    ['gen', 'a cat', 'a cat'],
    ['edit', 'make it winter', 'make it winter'],
  ] as const)('%s adds its words', (tab, text, prompt) => {
    expect(imagePrompt(tab, text)).toBe(prompt);
  });
});

describe('downloadLabel', () => {
  beforeEach(() => applySettings({ ...currentSettings(), language: 'ru' }));

  it.each([
    [{ what: 'render-model', completed: 512, total: 2048 }, 'модель: 25%'],
    [{ what: 'render-engine', completed: 100, total: 0 }, 'движок: 0%'],
    [{ what: 'render-engine', completed: 5 }, 'движок: 0%'],
    [{ what: 'upscaler', completed: 2, total: 3 }, 'движок: 67%'],
    [{ what: 'render-model', completed: 2048, total: 2048, done: true }, 'модель: 100%'],
    [{ what: 'whisper', completed: 1, total: 2 }, null],
  ])('%j is labelled %j', (payload, label) => {
    expect(downloadLabel(payload)).toBe(label);
  });

  it('names the part in the interface language', () => {
    applySettings({ ...currentSettings(), language: 'en' });
    expect(downloadLabel({ what: 'render-model', completed: 1, total: 4 })).toBe('model: 25%');
  });
});

describe('studio tabs', () => {
  const hiding = (...keys: string[]) => (key: string) => !keys.includes(key);

  it('offers the tabs whose feature is shown and opens on the first of them without images', () => {
    expect(visibleTabs(hiding()).map((tab) => tab.id)).toEqual(['gen', 'edit', 'upscale', 'pixel', 'icon', 'mesh', 'motion', 'audio']);
    expect(openingTab(visibleTabs(hiding()))).toBe('gen');
    expect(visibleTabs(hiding('render')).map((tab) => tab.id)).toEqual(['mesh', 'motion', 'audio']);
    expect(openingTab(visibleTabs(hiding('render')))).toBe('mesh');
    expect(visibleTabs(hiding('mesh')).map((tab) => tab.id)).not.toContain('mesh');
    expect(visibleTabs(hiding('mesh'))).toHaveLength(7);
    expect(openingTab(visibleTabs(hiding('render', 'mesh', 'motion', 'audio')))).toBeNull();
  });
});

describe('engineTabModel', () => {
  const settings = { cloud_enabled: false, cloud_map: {} as Record<string, string>, variants: {} as Record<string, string> };
  const script = familyById('script')!;
  const core = familyById('core')!;

  it('takes a cloud model for the first mapped family when the cloud is on', () => {
    const cloud = { ...settings, cloud_enabled: true, cloud_map: { script: 'gpt-4o-mini' } };
    expect(engineTabModel(MeshModelFamilies, cloud, [script.variants[0].tag])).toBe('cloud:gpt-4o-mini');
    expect(engineTabModel(MotionModelFamilies, cloud, [])).toBe('cloud:gpt-4o-mini');
    expect(engineTabModel(MeshModelFamilies, { ...cloud, cloud_enabled: false }, [])).toBeNull();
  });

  it('takes the first family in order with an installed tag, its branded model first', () => {
    expect(engineTabModel(MeshModelFamilies, settings, [core.variants[0].tag, script.variants[0].tag])).toBe(
      script.variants[0].tag,
    );
    expect(engineTabModel(MeshModelFamilies, settings, [core.variants[0].tag, brandedTag('core')])).toBe(brandedTag('core'));
  });

  it('falls back on the first installed model that is not an embedding model', () => {
    expect(engineTabModel(MeshModelFamilies, settings, ['nomic-embed-text', 'bge-m3:latest', 'mistral:7b', 'phi'])).toBe(
      'mistral:7b',
    );
    expect(engineTabModel(MeshModelFamilies, settings, ['nomic-embed-text'])).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';
import { defaultSettings, type Settings } from '../stores/settingsDefaults';
import {
  ChatFamilies,
  customModelFor,
  FamilyIds,
  familyById,
  identifyModel,
  installedTagFor,
  learnedVersion,
  ModelCatalog,
  modelDisplayName,
} from './catalog';

function settingsWith(patch: Partial<Settings>): Settings {
  return { ...defaultSettings(), ...patch } as Settings;
}

const family = (id: string) => familyById(id)!;

describe('the catalog table', () => {
  it('holds the fourteen families in order, each with a default variant', () => {
    expect(ModelCatalog.map((f) => f.id)).toEqual([
      'bit',
      'pulse',
      'core',
      'logic',
      'cluster',
      'script',
      'pixel',
      'render',
      'wave',
      'kernel',
      'cache',
      'mesh',
      'motion',
      'audio',
    ]);
    // The policy's keys and the agents' icons are built from this list.
    expect(ModelCatalog.map((f) => f.id)).toEqual([...FamilyIds]);
    expect(ModelCatalog.map((f) => f.name)).toContain('Norvala Cluster');
    expect(ModelCatalog.every((f) => f.variants.length > 0 && f.version === '1.0')).toBe(true);
    expect(ChatFamilies.map((f) => f.id)).toEqual([
      'bit',
      'pulse',
      'core',
      'logic',
      'cluster',
      'script',
      'pixel',
      'kernel',
    ]);
  });

  it('names Linux tools for kernel and credits the engines it fills in', () => {
    expect(family('kernel').formats).toEqual(['Текст', 'Скриншоты', 'Инструменты Linux']);
    expect(family('render').variants.map((v) => v.author)).toEqual([
      'Stability AI · leejet',
      'Runway / CompVis · leejet',
    ]);
    expect(family('mesh').variants[0].source).toBe('Модель пишет сцену → движок three.js (MIT)');
  });

  it('gives every downloadable variant a licence address, and the in-page engines none', () => {
    for (const f of ModelCatalog) {
      for (const v of f.variants) {
        expect(v.licenseUrl === '', `${f.id} ${v.tag}`).toBe(f.engine === 'own');
      }
    }
  });
});

describe('identifyModel and modelDisplayName', () => {
  const settings = settingsWith({
    cloud_map: { logic: 'gpt-4o', core: 'gpt-4o-mini' },
    brand_bases: { logic: 'qwen3:14b:latest' },
    learned: { core: { rules: ['Коротко'], version: 1.2, updated: 1, count: 3 } },
    custom_models: [{ tag: 'nova:latest', name: 'Norvala Nova', icon: 'core', desc: '', base: 'qwen3:8b' }],
  });

  it.each([
    ['qwen3-vl:8b', 'pixel', 'qwen3-vl:8b', 'Norvala Pixel 1.0'],
    ['qwen3-vl:4b:latest', 'pixel', 'qwen3-vl:4b', 'Norvala Pixel 1.0'],
    ['qwen3:8b:latest', 'core', 'qwen3:8b', 'Norvala Core 1.2'],
    ['norvala-core:1.0', 'core', 'qwen3:8b', 'Norvala Core 1.2'],
    ['norvala-logic:1.0', 'logic', 'qwen3:14b', 'Norvala Logic 1.0'],
    ['cloud:gpt-4o-mini', 'core', 'cloud:gpt-4o-mini', 'Norvala Core 1.2'],
    ['bge-m3', 'cache', 'bge-m3', 'Norvala Cache 1.0'],
  ])('%s is %s', (tag, id, variantTag, display) => {
    const found = identifyModel(tag, settings);
    expect([found?.family.id, found?.variant.tag]).toEqual([id, variantTag]);
    expect(modelDisplayName(tag, settings)).toBe(display);
  });

  it.each([
    ['llama3:8b', 'llama3:8b'],
    ['norvala-nova:1.0', 'norvala-nova:1.0'],
    ['cloud:claude-3', 'cloud:claude-3'],
    ['sd-turbo', 'sd-turbo'],
    ['nova', 'Norvala Nova'],
  ])('%s belongs to no family and shows as %s', (tag, display) => {
    expect(identifyModel(tag, settings)).toBeNull();
    expect(modelDisplayName(tag, settings)).toBe(display);
  });

  it('makes up the variant of a cloud model', () => {
    expect(identifyModel('cloud:gpt-4o', settings)?.variant).toEqual({
      tag: 'cloud:gpt-4o',
      label: 'gpt-4o',
      sizeGb: 0,
      ramGb: 0,
      vramGb: 0,
      source: 'gpt-4o',
      author: 'сервер Norvala Cloud',
      license: 'условия сервера',
      licenseUrl: '',
    });
  });

  it('finds a constructor model with or without ":latest"', () => {
    expect(customModelFor('nova', settings)?.name).toBe('Norvala Nova');
    expect(customModelFor('nova:latest', settings)?.name).toBe('Norvala Nova');
    expect(customModelFor('qwen3:8b', settings)).toBeNull();
  });
});

describe('learnedVersion', () => {
  it.each([
    [undefined, '1.0'],
    [1.1, '1.1'],
    [1.3, '1.3'],
    [2, '2.0'],
  ])('version %s reads %s', (version, text) => {
    const learned: Settings['learned'] = {};
    if (version !== undefined) learned.core = { rules: [], version, updated: 0, count: 0 };
    expect(learnedVersion('core', settingsWith({ learned }))).toBe(text);
  });
});

describe('installedTagFor', () => {
  const core = family('core');
  const logic = family('logic');

  const listed = (name: string) => ({
    name,
    size: 1,
    family: '',
    parameter_size: '',
    quantization: '',
    modified_at: '',
  });

  it.each([
    [
      'the branded tag over an installed preferred variant',
      core,
      ['qwen3:8b', 'norvala-core:1.0:latest'],
      'qwen3:8b',
      'norvala-core:1.0',
    ],
    ['the preferred tag unchanged', logic, ['deepseek-r1:8b', 'my-logic:latest'], 'my-logic:latest', 'my-logic:latest'],
    ['the first installed variant in catalog order', logic, ['qwen3:14b', 'deepseek-r1:14b'], 'gone:1b', 'deepseek-r1:14b'],
    ['nothing when no variant is installed', core, ['qwen3:4b'], null, null],
  ] as const)('gives %s', (_what, fam, installed, preferred, tag) => {
    expect(installedTagFor(fam, installed, preferred)).toBe(tag);
  });

  it('reads listed models and ignores ":latest" on them', () => {
    expect(installedTagFor(core, [listed('qwen3:8b:latest')], null)).toBe('qwen3:8b');
  });

  it('gives a branded tag only to chat families', () => {
    expect(installedTagFor(family('cache'), ['norvala-cache:1.0', 'bge-m3'], null)).toBe('bge-m3');
  });
});

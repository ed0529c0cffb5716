import { describe, expect, it } from 'vitest';
import type { HardwareInfo, OllamaModelInfo, SttStatus } from '../../api/types';
import { familyById } from '../../models/catalog';
import { OrchestratorSystems } from '../../orchestrator/systems';
import { defaultSettings, type Settings } from '../../stores/settings';
import { brainDownload, familyCardValues, memoryVerdict } from './cardValues';

const model = (name: string): OllamaModelInfo => ({
  name,
  size: 1,
  family: '',
  parameter_size: '',
  quantization: '',
  modified_at: '',
});

const hardware = (ram_gb: number, vramGb = 0): HardwareInfo => ({
  cpu: 'Test CPU',
  cores: 4,
  threads: 8,
  ram_gb,
  os: 'Linux',
  gpus: vramGb ? [{ name: 'GPU', vram_mb: vramGb * 1024, vendor: 'nvidia', dedicated: true }] : [],
  avx2: true,
  disk_free_gb: 100,
});

interface Case {
  name: string;
  family: string;
  models?: string[];
  settings?: Partial<Settings>;
  speech?: SttStatus | null;
  hw?: HardwareInfo | null;
  expected: Partial<{ shown: string; installed: boolean; tagInUse: string; isDefault: boolean; fit: string }>;
}

const cases: Case[] = [
  {
    name: 'a tag without a version counts as installed when listed with ":latest"',
    family: 'cache',
    models: ['bge-m3:latest'],
    expected: { shown: 'bge-m3', installed: true, tagInUse: 'bge-m3' },
  },
  {
    name: 'the branded model is in use when it is built on the shown variant',
    family: 'core',
    models: ['qwen3:8b', 'norvala-core:1.0'],
    settings: { brand_bases: { core: 'qwen3:8b' }, default_model: 'norvala-core:1.0' },
    expected: { shown: 'qwen3:8b', installed: true, tagInUse: 'norvala-core:1.0', isDefault: true },
  },
  {
    name: 'the branded model made from another variant leaves the shown tag in use',
    family: 'logic',
    models: ['deepseek-r1:8b', 'deepseek-r1:14b', 'norvala-logic:1.0'],
    settings: { variants: { logic: 'deepseek-r1:14b' }, brand_bases: { logic: 'deepseek-r1:8b' }, default_model: 'deepseek-r1:14b' },
    expected: { shown: 'deepseek-r1:14b', tagInUse: 'deepseek-r1:14b', isDefault: true },
  },
  {
    name: 'without a choice a branded family shows the base it was made from',
    family: 'logic',
    models: ['deepseek-r1:14b', 'norvala-logic:1.0'],
    settings: { brand_bases: { logic: 'deepseek-r1:14b' } },
    hw: hardware(8),
    expected: { shown: 'deepseek-r1:14b', installed: true, tagInUse: 'norvala-logic:1.0' },
  },
  {
    name: 'a chosen variant that is not installed is shown as not installed',
    family: 'logic',
    models: ['deepseek-r1:8b'],
    settings: { variants: { logic: 'qwen3:14b' } },
    expected: { shown: 'qwen3:14b', installed: false, tagInUse: 'qwen3:14b', isDefault: false },
  },
  {
    name: 'nothing chosen or installed: the recommended variant for the hardware',
    family: 'cluster',
    hw: hardware(64, 24),
    expected: { shown: 'qwen3:32b', installed: false, fit: 'ok' },
  },
  {
    name: 'without a hardware record every variant fits',
    family: 'cluster',
    settings: { variants: { cluster: 'qwen3:32b' } },
    hw: null,
    expected: { fit: 'ok' },
  },
  {
    name: 'a variant beyond the memory does not fit',
    family: 'cluster',
    settings: { variants: { cluster: 'qwen3:32b' } },
    hw: hardware(8),
    expected: { fit: 'no' },
  },
  {
    name: 'whisper needs its program as well as the model',
    family: 'wave',
    speech: { binary: false, models: ['base'] },
    expected: { shown: 'base', installed: false },
  },
  {
    name: 'whisper with program and model is installed',
    family: 'wave',
    speech: { binary: true, models: ['small'] },
    expected: { shown: 'small', installed: true, tagInUse: 'small' },
  },
];

describe('familyCardValues', () => {
  it.each(cases)('$name', ({ family, models = [], settings = {}, speech = null, hw = null, expected }) => {
    const values = familyCardValues(familyById(family)!, {
      models: models.map(model),
      settings: { ...defaultSettings(), ...settings } as Settings,
      speech,
      hw,
    });
    expect({
      shown: values.shown.tag,
      installed: values.installed,
      tagInUse: values.tagInUse,
      isDefault: values.isDefault,
      fit: values.fit,
    }).toMatchObject(expected);
  });
});

const system = (id: string) => OrchestratorSystems.find((entry) => entry.id === id)!;

describe('memoryVerdict', () => {
  it.each([
    { id: 'core', hw: null, verdict: 'ok' },
    { id: 'core', hw: hardware(8), verdict: 'ok' },
    { id: 'fusion', hw: hardware(12), verdict: 'slow' },
    { id: 'fusion', hw: hardware(8, 8), verdict: 'ok' },
    { id: 'singularity', hw: hardware(16), verdict: 'no' },
    { id: 'singularity', hw: hardware(20), verdict: 'slow' },
  ])('$id on $hw.ram_gb GB: $verdict', ({ id, hw, verdict }) => {
    expect(memoryVerdict(system(id), hw)).toBe(verdict);
  });
});

describe('brainDownload', () => {
  it.each([
    { id: 'core', hw: hardware(16), family: 'core', tag: 'qwen3:8b' },
    { id: 'core', hw: hardware(4), family: 'bit', tag: 'qwen3:0.6b' },
    { id: 'core', hw: null, family: 'core', tag: 'qwen3:8b' },
    { id: 'singularity', hw: hardware(16), family: 'logic', tag: 'deepseek-r1:8b' },
    { id: 'singularity', hw: hardware(2), family: 'core', tag: 'qwen3:8b' },
  ])('$id on $hw.ram_gb GB: $tag', ({ id, hw, family, tag }) => {
    const download = brainDownload(system(id), hw);
    expect([download?.family.id, download?.variant.tag]).toEqual([family, tag]);
  });
});

import { describe, expect, it } from 'vitest';
import type { GpuInfo, HardwareInfo } from '../api/types';
import { familyById, type ModelVariant } from './catalog';
import {
  compatibilityLines,
  memoryBudget,
  recommendedFamilies,
  recommendedVariant,
  variantFit,
} from './hardware';

function gpu(vram_mb: number, dedicated = true, vendor: GpuInfo['vendor'] = 'nvidia', name = 'GeForce'): GpuInfo {
  return { name, vram_mb, vendor, dedicated };
}

function machine(patch: Partial<HardwareInfo> = {}): HardwareInfo {
  return {
    cpu: 'Ryzen 7 5800X',
    cores: 8,
    threads: 16,
    ram_gb: 16,
    os: 'Debian GNU/Linux 12 (bookworm)',
    gpus: [],
    avx2: true,
    disk_free_gb: 120.5,
    ...patch,
  };
}

const needing = (ramGb: number): ModelVariant => ({
  tag: 't',
  label: 'l',
  sizeGb: 1,
  ramGb,
  vramGb: 0,
  source: '',
  author: '',
  license: '',
  licenseUrl: '',
});

describe('memoryBudget', () => {
  it.each([
    ['a dedicated 8192 MB GPU', [gpu(8192)], 12, true],
    ['the same GPU integrated', [gpu(8192, false, 'intel')], 10.4, false],
    ['a dedicated 4095 MB GPU', [gpu(4095)], 10.4, false],
    ['a dedicated 4096 MB GPU', [gpu(4096)], 8, true],
    ['the largest of two dedicated GPUs', [gpu(6144), gpu(12288, true, 'amd'), gpu(16384, false)], 16, true],
    ['no GPU', [], 10.4, false],
  ])('16 GB RAM with %s', (_what, gpus, gb, onGpu) => {
    const budget = memoryBudget(machine({ gpus }));
    expect(budget.gb).toBeCloseTo(gb, 10);
    expect(budget.gpu).toBe(onGpu);
  });
});

describe('variantFit', () => {
  const cpuOnly = machine();

  it.each([
    [14, 'no'],
    [13.6, 'slow'],
    [12, 'slow'],
    [10.4, 'ok'],
    [10, 'ok'],
  ])('a variant needing %s GB on a 10.4 GB budget is %s', (ramGb, fit) => {
    expect(variantFit(needing(ramGb), cpuOnly)).toBe(fit);
  });

  it('is ok while the hardware is unknown', () => {
    expect(variantFit(needing(500), null)).toBe('ok');
  });
});

describe('recommendedVariant', () => {
  const cpuOnly = machine();
  const withGpu = machine({ gpus: [gpu(24576)] });

  it.each([
    ['cluster', cpuOnly, 'mistral-small:24b'],
    ['cluster', withGpu, 'qwen3:32b'],
    ['logic', cpuOnly, 'deepseek-r1:8b'],
    ['logic', machine({ gpus: [gpu(12288)] }), 'deepseek-r1:14b'],
    ['pixel', cpuOnly, 'qwen3-vl:8b'],
    ['wave', withGpu, 'base'],
    ['bit', machine({ ram_gb: 2 }), 'qwen3:0.6b'],
    ['bit', null, 'qwen3:1.7b'],
    ['mesh', cpuOnly, 'own-mesh'],
  ] as const)('of %s', (id, hw, tag) => {
    expect(recommendedVariant(familyById(id)!, hw)?.tag).toBe(tag);
  });

  it('is none for a family without variants', () => {
    expect(recommendedVariant({ ...familyById('core')!, variants: [] }, null)).toBeNull();
  });
});

describe('recommendedFamilies', () => {
  it.each([
    ['12 GB on the GPU', machine({ gpus: [gpu(8192)] }), ['pulse', 'core', 'logic', 'script', 'kernel', 'cache', 'wave']],
    ['4 GB RAM', machine({ ram_gb: 4 }), ['bit', 'cache', 'wave']],
    ['8 GB RAM (5.2 GB)', machine({ ram_gb: 8 }), ['pulse', 'cache', 'wave']],
    ['10 GB RAM (6.5 GB)', machine({ ram_gb: 10 }), ['pulse', 'kernel', 'cache', 'wave']],
    ['a 24 GB GPU', machine({ gpus: [gpu(24576)] }), ['pulse', 'core', 'logic', 'cluster', 'script', 'kernel', 'cache', 'wave']],
  ])('with %s', (_what, hw, ids) => {
    expect(recommendedFamilies(hw)).toEqual(ids);
  });
});

describe('compatibilityLines', () => {
  it('reports a capable Linux machine', () => {
    const hw = machine({ gpus: [gpu(8192, true, 'nvidia', 'NVIDIA GeForce RTX 3070')] });
    expect(compatibilityLines(hw)).toEqual([
      { level: 'ok', text: 'ОС: Debian GNU/Linux 12 (bookworm)' },
      { level: 'ok', text: 'ОЗУ: 16 ГБ' },
      { level: 'ok', text: 'Процессор: Ryzen 7 5800X (8 ядер / 16 потоков), AVX2' },
      { level: 'ok', text: 'GPU: NVIDIA GeForce RTX 3070, 8.0 ГБ — ускорение CUDA' },
      { level: 'ok', text: 'Свободно на диске: 120.5 ГБ' },
    ]);
  });

  it('warns and fails on a weak machine without a GPU', () => {
    const hw = machine({ os: '', ram_gb: 3.8, avx2: false, disk_free_gb: 3.5, cpu: 'Celeron', cores: 2, threads: 2 });
    expect(compatibilityLines(hw)).toEqual([
      { level: 'warn', text: 'ОС: неизвестно — поддерживается Linux' },
      { level: 'fail', text: 'ОЗУ: 3.8 ГБ — доступны только маленькие модели' },
      { level: 'warn', text: 'Процессор: Celeron (2 ядер / 2 потоков) — нет AVX2, генерация будет медленной' },
      { level: 'warn', text: 'Видеокарта не определена — будет использован процессор' },
      { level: 'fail', text: 'Свободно на диске: 3.5 ГБ — моделям нужно 2–10 ГБ' },
    ]);
  });

  it('warns between the limits', () => {
    const lines = compatibilityLines(machine({ ram_gb: 4, disk_free_gb: 4 }));
    expect(lines[1]).toEqual({ level: 'warn', text: 'ОЗУ: 4 ГБ — доступны только маленькие модели' });
    expect(lines.at(-1)).toEqual({ level: 'warn', text: 'Свободно на диске: 4 ГБ — моделям нужно 2–10 ГБ' });
  });

  it.each([
    [gpu(0, false, 'nvidia', 'GeForce MX'), 'warn', 'GPU: GeForce MX — ускорение CUDA'],
    [gpu(16384, true, 'amd', 'Radeon RX 7800'), 'ok', 'GPU: Radeon RX 7800, 16.0 ГБ — ускорение ROCm (поддерживаемые Radeon RX 6000/7000+)'],
    [gpu(1536, false, 'amd', 'Radeon Vega'), 'warn', 'GPU: Radeon Vega, 1.5 ГБ — встроенная графика — расчёт на процессоре'],
    [gpu(8000, true, 'intel', 'Arc A770'), 'ok', 'GPU: Arc A770, 7.8 ГБ — Intel Arc — ускорение через Vulkan в новых версиях Ollama'],
    [gpu(2048, false, 'intel', 'UHD 770'), 'warn', 'GPU: UHD 770, 2.0 ГБ — встроенная графика — расчёт на процессоре'],
    [gpu(4096, true, 'other', 'Matrox'), 'ok', 'GPU: Matrox, 4.0 ГБ — встроенная графика — расчёт на процессоре'],
  ])('describes %o', (card, level, text) => {
    const lines = compatibilityLines(machine({ gpus: [card, card] }));
    expect(lines.slice(3, 5)).toEqual([
      { level, text },
      { level, text },
    ]);
  });
});

// How much model this machine can carry: the memory budget, the fit of each variant, what to
// recommend, and the compatibility lines shown to the user (Russian in every language).
import type { GpuInfo, HardwareInfo } from '../api/types';
import { OS_NAME } from '../i18n/platform';
import { type FamilyId, type ModelFamily, type ModelVariant } from './catalog';

export interface MemoryBudget {
  /** GB of memory available to models. */
  gb: number;
  /** Whether the budget comes from a dedicated GPU. */
  gpu: boolean;
}

export type Fit = 'ok' | 'slow' | 'no';

export interface CompatibilityLine {
  level: 'ok' | 'warn' | 'fail';
  text: string;
}

/** Below this much video memory a GPU is no help; integrated graphics never count. */
const MIN_GPU_GB = 4;

export function memoryBudget(hw: HardwareInfo): MemoryBudget {
  const largest = Math.max(0, ...hw.gpus.filter((gpu) => gpu.dedicated).map((gpu) => gpu.vram_mb));
  const vramGb = largest / 1024;
  if (vramGb >= MIN_GPU_GB) return { gb: vramGb + 0.25 * hw.ram_gb, gpu: true };
  return { gb: 0.65 * hw.ram_gb, gpu: false };
}

/** "ok" within the budget; "slow" when it still fits in most of the RAM; "ok" with no hardware
 * record, so nothing is held back before it arrives. */
export function variantFit(variant: ModelVariant, hw: HardwareInfo | null): Fit {
  if (!hw) return 'ok';
  if (variant.ramGb <= memoryBudget(hw).gb) return 'ok';
  if (variant.ramGb <= 0.85 * hw.ram_gb) return 'slow';
  return 'no';
}

/** The largest variant that fits, else the smallest; speech always starts with its base model. */
export function recommendedVariant(family: ModelFamily, hw: HardwareInfo | null): ModelVariant | null {
  const [first, ...rest] = family.variants;
  if (!first) return null;
  if (family.id === 'wave') return first;
  const fitting = family.variants.filter((variant) => variantFit(variant, hw) === 'ok');
  if (fitting.length > 0) {
    return fitting.reduce((best, variant) => (variant.ramGb > best.ramGb ? variant : best));
  }
  return rest.reduce((best, variant) => (variant.ramGb < best.ramGb ? variant : best), first);
}

export function recommendedFamilies(hw: HardwareInfo): FamilyId[] {
  const { gb } = memoryBudget(hw);
  const ids: FamilyId[] = [gb < 5 ? 'bit' : 'pulse'];
  if (gb >= 8) ids.push('core');
  if (gb >= 9) ids.push('logic');
  if (gb >= 24) ids.push('cluster');
  if (gb >= 8) ids.push('script');
  if (gb >= 6) ids.push('kernel');
  ids.push('cache', 'wave');
  return ids;
}

function accelerationNote(gpu: GpuInfo): string {
  if (gpu.vendor === 'nvidia') return 'ускорение CUDA';
  if (gpu.dedicated && gpu.vendor === 'amd') return 'ускорение ROCm (поддерживаемые Radeon RX 6000/7000+)';
  if (gpu.dedicated && gpu.vendor === 'intel') return 'Intel Arc — ускорение через Vulkan в новых версиях Ollama';
  return 'встроенная графика — расчёт на процессоре';
}

function gpuLine(gpu: GpuInfo): CompatibilityLine {
  const memory = gpu.vram_mb ? `, ${(gpu.vram_mb / 1024).toFixed(1)} ГБ` : '';
  return {
    level: gpu.dedicated ? 'ok' : 'warn',
    text: `GPU: ${gpu.name}${memory} — ${accelerationNote(gpu)}`,
  };
}

export function compatibilityLines(hw: HardwareInfo): CompatibilityLine[] {
  const lines: CompatibilityLine[] = [
    hw.os
      ? { level: 'ok', text: 'ОС: ' + hw.os }
      : { level: 'warn', text: `ОС: неизвестно — поддерживается ${OS_NAME}` },
    {
      level: hw.ram_gb >= 8 ? 'ok' : hw.ram_gb >= 4 ? 'warn' : 'fail',
      text: `ОЗУ: ${hw.ram_gb} ГБ` + (hw.ram_gb < 8 ? ' — доступны только маленькие модели' : ''),
    },
    {
      level: hw.avx2 ? 'ok' : 'warn',
      text:
        `Процессор: ${hw.cpu} (${hw.cores} ядер / ${hw.threads} потоков)` +
        (hw.avx2 ? ', AVX2' : ' — нет AVX2, генерация будет медленной'),
    },
  ];
  if (hw.gpus.length === 0) {
    lines.push({ level: 'warn', text: 'Видеокарта не определена — будет использован процессор' });
  }
  lines.push(...hw.gpus.map(gpuLine));
  lines.push({
    level: hw.disk_free_gb >= 10 ? 'ok' : hw.disk_free_gb >= 4 ? 'warn' : 'fail',
    text: `Свободно на диске: ${hw.disk_free_gb} ГБ` + (hw.disk_free_gb < 10 ? ' — моделям нужно 2–10 ГБ' : ''),
  });
  return lines;
}

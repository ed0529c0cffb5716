// The live load's short histories and how a history is drawn.
import type { LiveStats } from '../../api/types';

/** Two minutes of samples taken every two seconds. */
export const HISTORY_LIMIT = 60;
export const SAMPLE_MS = 2000;

export interface Histories {
  cpu: number[];
  gpu: number[];
  ram: number[];
}

export const emptyHistories = (): Histories => ({ cpu: [], gpu: [], ram: [] });

export function ramPercent(sample: LiveStats): number {
  return sample.ram_total_gb > 0 ? (sample.ram_used_gb / sample.ram_total_gb) * 100 : 0;
}

function append(history: number[], value: number): number[] {
  const next = [...history, value];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

/** An unknown GPU load is kept as 0, so the three histories stay the same length. */
export function addSample(histories: Histories, sample: LiveStats): Histories {
  return {
    cpu: append(histories.cpu, sample.cpu),
    gpu: append(histories.gpu, sample.gpu ?? 0),
    ram: append(histories.ram, ramPercent(sample)),
  };
}

export const SPARK_WIDTH = 200;
export const SPARK_HEIGHT = 40;

/** The polyline of a history in the 200 × 40 box: oldest left, 100 % one unit under the top. */
export function sparklinePoints(values: readonly number[]): string {
  const step = SPARK_WIDTH / Math.max(1, values.length - 1);
  return values
    .map((value, index) => {
      const x = index * step;
      const y = SPARK_HEIGHT - (Math.min(100, value) / 100) * (SPARK_HEIGHT - 2) - 1;
      return `${round(x)},${round(y)}`;
    })
    .join(' ');
}

const round = (value: number) => Math.round(value * 100) / 100;

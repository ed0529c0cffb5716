// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../e2e/fake-bridge';
import type { LiveStats } from '../../api/types';
import { addSample, emptyHistories, HISTORY_LIMIT, sparklinePoints } from './samples';
import { useSystemSampling } from './useSystemSampling';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sample = (cpu: number, gpu: number | null = 10): LiveStats => ({
  cpu,
  gpu,
  ram_used_gb: 4,
  ram_total_gb: 16,
  vram_used_mb: null,
  vram_total_mb: null,
});

describe('histories', () => {
  it('keep the newest 60, store an unknown GPU as 0 and RAM as a percentage', () => {
    let histories = emptyHistories();
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) histories = addSample(histories, sample(i, i === 61 ? null : 50));
    expect(histories.cpu).toHaveLength(60);
    expect(histories.cpu[0]).toBe(2);
    expect(histories.cpu.at(-1)).toBe(61);
    expect(histories.gpu.at(-1)).toBe(0);
    expect(histories.ram.at(-1)).toBe(25);
  });

  it('draw across the 200 × 40 box, capped at 100 %', () => {
    expect(sparklinePoints([0, 50, 150])).toBe('0,39 100,20 200,1');
    expect(sparklinePoints([100])).toBe('0,1');
    expect(sparklinePoints([])).toBe('');
  });
});

describe('sampling', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('samples at once and every two seconds, and stops when the screen is left', async () => {
    vi.useFakeTimers();
    const fake = installFakeBridge({ sys_stats: { ok: sample(5) }, ollama_ps: { ok: { models: [] } } });
    const Probe = () => {
      useSystemSampling();
      return null;
    };
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(Probe)));
    const count = () => fake.calls.filter((call) => call.name === 'sys_stats').length;
    expect(count()).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(4000));
    expect(count()).toBe(3);
    await act(async () => root.unmount());
    await vi.advanceTimersByTimeAsync(10000);
    expect(count()).toBe(3);
  });
});

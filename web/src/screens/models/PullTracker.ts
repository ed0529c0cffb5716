// Live progress of model downloads, by tag, heard while the screen that shows them is open.
import { useEffect, useState } from 'react';
import type { EventPayloads } from '../../api/events';
import { refreshServer } from '../../stores/app';
import { useEvent } from '../../ui/useEvent';

export interface PullProgress {
  status?: string | null;
  completed?: number | null;
  total?: number | null;
  error?: string;
}

export type PullMap = Record<string, PullProgress>;

/** A finished download's entry stays this long after its success. */
export const SUCCESS_LINGER_MS = 1500;

/** Merges the event's fields over the tag's entry; a field the event lacks keeps its value. */
export function mergePullProgress(map: PullMap, event: EventPayloads['pull-progress']): PullMap {
  const { name, ...fields } = event;
  const defined = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
  return { ...map, [name]: { ...map[name], ...defined } };
}

export function withoutTag(map: PullMap, tag: string): PullMap {
  const next = { ...map };
  delete next[tag];
  return next;
}

/** The share of a download done, 0 to 100; `unknown` while the total is not known. */
export function pullPercent(progress: PullProgress, unknown: number): number {
  const total = progress.total ?? 0;
  if (total <= 0) return unknown;
  return Math.min(100, ((progress.completed ?? 0) / total) * 100);
}

export function usePullTracker(): PullMap {
  const [map, setMap] = useState<PullMap>({});
  const [timers] = useState(() => new Set<ReturnType<typeof setTimeout>>());

  useEvent('pull-progress', (event) => {
    setMap((current) => mergePullProgress(current, event));
    if (event.status === 'success') {
      void refreshServer();
      const timer = setTimeout(() => {
        timers.delete(timer);
        setMap((current) => withoutTag(current, event.name));
      }, SUCCESS_LINGER_MS);
      timers.add(timer);
    }
  });

  useEffect(
    () => () => {
      for (const timer of timers) clearTimeout(timer);
    },
    [timers],
  );

  return map;
}

// Live progress of model downloads, by tag, heard while the screen that shows them is open.
import { useEffect, useState } from 'react';
import type { EventPayloads } from '../../api/events';
import { refreshServer } from '../../stores/app';
import { useEvent } from '../../ui/useEvent';

export interface PullProgress {
  status?: string;
  completed?: number;
  total?: number;
  error?: string;
}

export type PullMap = Record<string, PullProgress>;

type PullEvent = EventPayloads['pull-progress'];

/** A finished download's entry stays this long after its success. */
export const SUCCESS_LINGER_MS = 1500;

/** Merges the event's fields over the tag's entry. A field the event lacks keeps its value, and so
 * does a null one: the model server's status lines carry null byte counts, which must not wipe the
 * totals a download already has. */
export function mergePullProgress(map: PullMap, event: PullEvent): PullMap {
  const { name, ...fields } = event;
  const given = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined && value !== null));
  return { ...map, [name]: { ...map[name], ...given } };
}

export function withoutTag(map: PullMap, tag: string): PullMap {
  const next = { ...map };
  delete next[tag];
  return next;
}

/** What a card shows of its tag's download: nothing once it succeeded (the entry lingers a moment
 * for the refresh, but the card is already installed), else its line, its byte counts while a total
 * is known, and the button that fits: pause while it runs, resume once it stopped. */
export function downloadRow(progress: PullProgress | undefined): { line: string; bytes: [number, number] | null; stopped: boolean } | null {
  if (!progress || progress.status === 'success') return null;
  const total = progress.total ?? 0;
  return {
    line: progress.status === 'cancelled' ? '' : progress.error || progress.status || '',
    bytes: total > 0 ? [progress.completed ?? 0, total] : null,
    stopped: progress.status === 'cancelled' || progress.status === 'error',
  };
}

/** The share of a download done, 0 to 100; `unknown` while the total is not known. */
export function pullPercent(progress: PullProgress, unknown: number): number {
  const total = progress.total ?? 0;
  if (total <= 0) return unknown;
  return Math.min(100, ((progress.completed ?? 0) / total) * 100);
}

export interface PullTracker {
  current(): PullMap;
  /** Takes one `pull-progress` event. */
  take(event: PullEvent): void;
  /** Drops the pending removals; the map is not needed any more. */
  dispose(): void;
}

/** The tracker's map outside React: `changed` hears every new map, `succeeded` every success. */
export function createPullTracker(changed: (map: PullMap) => void, succeeded: () => void): PullTracker {
  let map: PullMap = {};
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const set = (next: PullMap) => {
    map = next;
    changed(map);
  };
  return {
    current: () => map,
    take(event) {
      set(mergePullProgress(map, event));
      if (event.status !== 'success') return;
      succeeded();
      const timer = setTimeout(() => {
        timers.delete(timer);
        set(withoutTag(map, event.name));
      }, SUCCESS_LINGER_MS);
      timers.add(timer);
    },
    dispose() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    },
  };
}

export function usePullTracker(): PullMap {
  const [map, setMap] = useState<PullMap>({});
  const [tracker] = useState(() => createPullTracker(setMap, () => void refreshServer()));
  useEvent('pull-progress', (event) => tracker.take(event));
  useEffect(() => () => tracker.dispose(), [tracker]);
  return map;
}

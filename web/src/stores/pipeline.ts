// The orchestrator's progress per chat. A run changes its step records in place and calls
// `pipelineChanged` after each change; the chat screen draws them while the run goes on.
import { useSyncExternalStore } from 'react';

export type StepStatus = 'run' | 'done' | 'skip' | 'error';

export interface PipelineStep {
  module: string;
  title: string;
  status: StepStatus;
  model?: string;
  detail?: string;
}

export interface PipelineEntry {
  system: string;
  mode: string;
  steps: PipelineStep[];
}

const entries = new Map<number, PipelineEntry>();
const subscribers = new Set<() => void>();
let changes = 0;

export const PipelineStore = {
  get: (chatId: number | null | undefined): PipelineEntry | undefined =>
    chatId == null ? undefined : entries.get(chatId),
  /** A run starts: the chat's entry from an earlier run is replaced. */
  start(chatId: number, system: string, mode: string): PipelineEntry {
    const entry: PipelineEntry = { system, mode, steps: [] };
    entries.set(chatId, entry);
    pipelineChanged();
    return entry;
  },
  subscribe(subscriber: () => void): () => void {
    subscribers.add(subscriber);
    return () => {
      subscribers.delete(subscriber);
    };
  },
  changes: () => changes,
};

/** Call after adding a step to an entry or changing one in place. */
export function pipelineChanged(): void {
  changes += 1;
  for (const subscriber of [...subscribers]) subscriber();
}

/** The chat's entry; redraws the component on every change of any entry. */
export function pipelineFor(chatId: number | null | undefined): PipelineEntry | undefined {
  useSyncExternalStore(PipelineStore.subscribe, PipelineStore.changes);
  return PipelineStore.get(chatId);
}

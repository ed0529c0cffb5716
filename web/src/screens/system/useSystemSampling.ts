// The System screen's sampling: one sample at once, then one every two seconds while the screen
// is shown. Samples are not serialised: a slow answer may overlap the next call.
import { useEffect, useState } from 'react';
import { sysStats } from '../../api/engines';
import { ollamaPs } from '../../api/ollama';
import type { LiveStats, LoadedModel } from '../../api/types';
import { addSample, emptyHistories, SAMPLE_MS, type Histories } from './samples';

export interface SystemSampling {
  sample: LiveStats | null;
  histories: Histories;
  loaded: LoadedModel[];
}

export function useSystemSampling(): SystemSampling {
  const [state, setState] = useState<SystemSampling>({ sample: null, histories: emptyHistories(), loaded: [] });

  useEffect(() => {
    let shown = true;
    const take = async () => {
      let sample: LiveStats;
      try {
        sample = await sysStats();
      } catch {
        return;
      }
      if (!shown) return;
      setState((current) => ({ ...current, sample, histories: addSample(current.histories, sample) }));
      ollamaPs().then(
        (reply) => shown && setState((current) => ({ ...current, loaded: reply?.models ?? [] })),
        () => shown && setState((current) => ({ ...current, loaded: [] })),
      );
    };
    void take();
    const timer = setInterval(() => void take(), SAMPLE_MS);
    return () => {
      shown = false;
      clearInterval(timer);
    };
  }, []);

  return state;
}

// The image engine's install state as a tab sees it: the status, refreshed on demand, and the
// install button's label while one of its downloads runs.
import { useCallback, useEffect, useState } from 'react';
import { renderStatus } from '../../api/engines';
import type { RenderStatus } from '../../api/types';
import { useEvent } from '../../ui/useEvent';
import { downloadLabel } from './imageRequest';

export interface RenderStatusWatch {
  /** Null until the first reply; a failed refresh keeps the previous value. */
  status: RenderStatus | null;
  refresh(): void;
  /** "" while nothing downloads. */
  label: string;
  setLabel(label: string): void;
}

export function useRenderStatusWatch(): RenderStatusWatch {
  const [status, setStatus] = useState<RenderStatus | null>(null);
  const [label, setLabel] = useState('');
  const refresh = useCallback(() => {
    renderStatus().then(setStatus, () => {});
  }, []);
  useEffect(refresh, [refresh]);
  useEvent('download-progress', (payload) => {
    const next = downloadLabel(payload);
    if (next !== null) setLabel(next);
  });
  return { status, refresh, label, setLabel };
}

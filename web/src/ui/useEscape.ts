import { useEffect, useRef } from 'react';
import { closeOnEscape } from './escape';

/** While `active`, Escape calls `close` unless a layer opened later takes it first. */
export function useEscape(active: boolean, close: () => void) {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => (active ? closeOnEscape(() => latest.current()) : undefined), [active]);
}

// A component's subscription to one back-end event: heard while the component is mounted, and
// removed when it unmounts, also when the shell's answer to the subscription arrives only after
// the unmount (a listener left behind would append every token or toast twice).
import { useEffect, useRef } from 'react';
import { subscribe, type EventName, type EventPayloads } from '../api/events';

export function useEvent<E extends EventName>(name: E, handler: (payload: EventPayloads[E]) => void): void {
  // The newest handler is called, so a handler that reads props or state needs no resubscription.
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    subscribe(name, (payload) => {
      if (mounted) latest.current(payload);
    }).then(
      (stop) => {
        if (mounted) unlisten = stop;
        else stop();
      },
      // The shell's listen does not fail; a refusal is a fault of the page, shown on its console.
      (reason) => console.error(`listen ${name}:`, reason),
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [name]);
}

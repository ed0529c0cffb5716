// A value that may change hundreds of times a second, passed on at most once per frame.
import { useEffect, useRef, useState } from 'react';

export function useFrameThrottled<T>(value: T): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  latest.current = value;
  const pending = useRef(false);
  useEffect(() => {
    if (Object.is(shown, value) || pending.current) return;
    pending.current = true;
    requestAnimationFrame(() => {
      pending.current = false;
      setShown(latest.current);
    });
  }, [value, shown]);
  return shown;
}

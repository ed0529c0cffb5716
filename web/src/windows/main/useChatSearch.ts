// The sidebar's chat search: asked 250 ms after the last keystroke, cleared at once when the box
// holds only blanks. A reply for a text the box no longer holds is dropped, so a slow answer
// never brings back results for a search the user has changed or cleared.
import { useEffect, useRef, useState } from 'react';
import { listChats } from '../../api/data';
import type { ChatRow } from '../../api/types';
import { toastError } from '../../stores/app';

export const SEARCH_DELAY_MS = 250;

export interface ChatSearch {
  text: string;
  /** Null while there is no search; a list (perhaps empty) once one has answered. */
  results: ChatRow[] | null;
  change(text: string): void;
}

export function useChatSearch(): ChatSearch {
  const [text, setText] = useState('');
  const [results, setResults] = useState<ChatRow[] | null>(null);
  const current = useRef('');
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelPending = () => {
    if (pending.current !== null) clearTimeout(pending.current);
    pending.current = null;
  };

  useEffect(
    () => () => {
      cancelPending();
      current.current = '';
    },
    [],
  );

  const change = (next: string) => {
    setText(next);
    current.current = next;
    cancelPending();
    if (next.trim() === '') {
      setResults(null);
      return;
    }
    pending.current = setTimeout(() => {
      pending.current = null;
      listChats(next).then(
        (rows) => {
          if (current.current === next) setResults(rows);
        },
        (reason) => {
          if (current.current === next) toastError(reason);
        },
      );
    }, SEARCH_DELAY_MS);
  };

  return { text, results, change };
}

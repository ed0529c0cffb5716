// The window's one modal dialog, awaited by whoever asked: a text prompt or a confirmation.
import { createStore, useStoreValue } from '../../stores/store';

export type DialogRequest = { id: number } & (
  | {
      kind: 'text';
      title: string;
      value: string;
      multiline: boolean;
      answer: (text: string | null) => void;
    }
  | {
      kind: 'confirm';
      title: string;
      text: string;
      danger: boolean;
      diff: boolean;
      answer: (ok: boolean) => void;
    }
);

const store = createStore<DialogRequest | null>(null);
let lastId = 0;

// The modal covers the window, so a second request comes only from code; the one it replaces is
// answered as cancelled rather than left waiting for ever.
function show(request: DialogRequest): void {
  const previous = store.get();
  store.set(request);
  if (previous?.kind === 'text') previous.answer(null);
  else if (previous?.kind === 'confirm') previous.answer(false);
}

/** The entered text (possibly empty), or null when cancelled. */
export function askText(title: string, value = '', multiline = false): Promise<string | null> {
  return new Promise((resolve) => {
    const request: DialogRequest = {
      id: ++lastId,
      kind: 'text',
      title,
      value,
      multiline,
      answer: (text) => {
        if (store.get() === request) store.set(null);
        resolve(text);
      },
    };
    show(request);
  });
}

export function askConfirm(title: string, text: string, danger = false): Promise<boolean> {
  return confirmation(title, text, danger, false);
}

/** A unified diff to look at, its added and removed lines coloured. */
export function showDiff(title: string, diff: string): Promise<boolean> {
  return confirmation(title, diff, false, true);
}

function confirmation(title: string, text: string, danger: boolean, diff: boolean): Promise<boolean> {
  return new Promise((resolve) => {
    const request: DialogRequest = {
      id: ++lastId,
      kind: 'confirm',
      title,
      text,
      danger,
      diff,
      answer: (ok) => {
        if (store.get() === request) store.set(null);
        resolve(ok);
      },
    };
    show(request);
  });
}

export function useDialogRequest(): DialogRequest | null {
  return useStoreValue(store, (request) => request);
}

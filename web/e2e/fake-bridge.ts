// A stand-in for the shell's window.norvala: scripted replies per command or shell operation,
// a log of every call, and a log of every emitted event. The screen tests send the source text of
// `installWireBridge` and `wireList` into the page before the page scripts, so both must stay
// self-contained.
import type { NorvalaBridge, ResizeEdge, WindowLabel } from '../src/bridge/norvala';

/** One scripted answer: `ok` resolves with the value, `err` rejects with the text. */
export interface FakeReply {
  ok?: unknown;
  err?: string;
  /** Milliseconds before the answer arrives (page timers, so a test clock controls it). */
  delay?: number;
}

/** Replies per command or operation name ("get_settings", "windows.show", "listen:notify"); a
 * list is used in order and its last entry repeats. */
export type FakeReplies = Record<string, FakeReply | FakeReply[]>;

/** A reply as it crosses into the page: its value already JSON text, as the back end sends it. */
interface WireReply {
  okJson?: string;
  err?: string;
  delay?: number;
}

export interface FakeCall {
  name: string;
  args: unknown;
  at: number;
}

export interface FakeEmit {
  event: string;
  payload: unknown;
}

export interface FakeControl {
  calls: FakeCall[];
  emitted: FakeEmit[];
  setReply(name: string, reply: FakeReply | FakeReply[]): void;
  /** Delivers an event to this window's listeners, as the back end would. */
  fire(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

declare global {
  interface Window {
    __fake: FakeControl;
  }
}

/** One name's replies as wire replies. */
export function wireList(reply: FakeReply | FakeReply[]): WireReply[] {
  return (Array.isArray(reply) ? reply : [reply]).map((one) => ({
    err: one.err,
    delay: one.delay,
    okJson: one.ok === undefined ? undefined : JSON.stringify(one.ok),
  }));
}

const wireReplies = (replies: FakeReplies): Record<string, WireReply[]> =>
  Object.fromEntries(Object.entries(replies).map(([name, reply]) => [name, wireList(reply)]));

/**
 * The script that installs the fake bridge into a page before its own scripts. The replies travel
 * as JSON text and each value stays text until it is answered, so the page pays for parsing what
 * it receives, as it would from the back end, and not for making it.
 */
export function fakeBridgeScript(replies: FakeReplies): string {
  const wire = JSON.stringify(JSON.stringify(wireReplies(replies)));
  return `(${installWireBridge.toString()})(JSON.parse(${wire}), ${wireList.toString()});`;
}

/** Installs the fake in this realm (unit tests under happy-dom). */
export function installFakeBridge(replies: FakeReplies): FakeControl {
  return installWireBridge(wireReplies(replies), wireList);
}

/** Installs the fake; `toWire` turns the replies a test sets later into wire replies. */
function installWireBridge(
  replies: Record<string, WireReply[]>,
  toWire: (reply: FakeReply | FakeReply[]) => WireReply[],
): FakeControl {
  const script: Record<string, WireReply[]> = {};
  for (const [name, reply] of Object.entries(replies)) script[name] = [...reply];
  const operationDefaults: Record<string, unknown> = {
    'window.isMaximized': false,
    'window.innerSize': { width: 1280, height: 800 },
    'window.scaleFactor': 1,
    'dialog.open': null,
    'dialog.save': null,
  };
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: FakeCall[] = [];
  const emitted: FakeEmit[] = [];

  const copy = (value: unknown): unknown =>
    value === undefined ? undefined : JSON.parse(JSON.stringify(value));

  const nextReply = (name: string): WireReply | undefined => {
    const queue = script[name];
    if (!queue || queue.length === 0) return undefined;
    return queue.length > 1 ? queue.shift() : queue[0];
  };

  const answer = <T>(name: string, args: unknown, isCommand: boolean): Promise<T> => {
    calls.push({ name, args: copy(args), at: Date.now() });
    const reply = nextReply(name);
    return new Promise<T>((resolve, reject) => {
      const settle = () => {
        if (reply === undefined) {
          if (isCommand) reject('unknown command: ' + name);
          else resolve(copy(operationDefaults[name]) as T);
        } else if (reply.err !== undefined) {
          reject(reply.err);
        } else {
          resolve(JSON.parse(reply.okJson ?? 'null') as T);
        }
      };
      if (reply && reply.delay) setTimeout(settle, reply.delay);
      else Promise.resolve().then(settle);
    });
  };

  const deliver = (event: string, payload: unknown) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      Promise.resolve().then(() => handler(copy(payload)));
    }
  };

  const op = <T>(name: string, ...args: unknown[]) => answer<T>(name, args, false);

  const bridge: NorvalaBridge = {
    invoke: (cmd, args) => answer(cmd, args ?? {}, true),
    async listen(event, handler) {
      await answer('listen:' + event, [], false);
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => {
        set.delete(handler);
      };
    },
    emit(event, payload) {
      emitted.push({ event, payload: copy(payload) });
      deliver(event, payload);
      return Promise.resolve();
    },
    window: {
      minimize: () => op('window.minimize'),
      toggleMaximize: () => op('window.toggleMaximize'),
      isMaximized: () => op('window.isMaximized'),
      unmaximize: () => op('window.unmaximize'),
      close: () => op('window.close'),
      hide: () => op('window.hide'),
      setAlwaysOnTop: (on: boolean) => op('window.setAlwaysOnTop', on),
      setSize: (width: number, height: number) => op('window.setSize', width, height),
      innerSize: () => op('window.innerSize'),
      scaleFactor: () => op('window.scaleFactor'),
      startDragging: () => op('window.startDragging'),
      startResizeDragging: (edge: ResizeEdge) => op('window.startResizeDragging', edge),
    },
    windows: {
      show: (label: WindowLabel) => op('windows.show', label),
      hide: (label: WindowLabel) => op('windows.hide', label),
      unminimize: (label: WindowLabel) => op('windows.unminimize', label),
      setFocus: (label: WindowLabel) => op('windows.setFocus', label),
    },
    dialog: {
      open: (options) => op('dialog.open', options),
      save: (options) => op('dialog.save', options),
    },
    opener: {
      openUrl: (url) => op('opener.openUrl', url),
      reveal: (paths) => op('opener.reveal', paths),
    },
    fileUrl: (path) => 'norvala-file://localhost' + String(path).split('/').map(encodeURIComponent).join('/'),
  };

  const control: FakeControl = {
    calls,
    emitted,
    setReply(name, reply) {
      script[name] = toWire(reply);
    },
    fire: deliver,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  window.norvala = bridge;
  window.__fake = control;
  return control;
}

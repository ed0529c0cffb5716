// Thin typed access to the shell bridge. The bridge is read at call time, so a page (or a test)
// may install it after these modules load.
import type {
  CurrentWindowOps,
  DialogOps,
  NorvalaBridge,
  OpenerOps,
  Unlisten,
  WindowsByLabelOps,
} from './norvala';

export type * from './norvala';

function bridge(): NorvalaBridge {
  return window.norvala;
}

/** For a promise whose failure needs no answer: the call's own state or toast already tells. */
export function ignore(): void {}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return bridge().listen(event, (payload) => handler(payload as T));
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return bridge().emit(event, payload);
}

export function currentWindow(): CurrentWindowOps {
  return bridge().window;
}

export function windowsByLabel(): WindowsByLabelOps {
  return bridge().windows;
}

export function dialog(): DialogOps {
  return bridge().dialog;
}

export function opener(): OpenerOps {
  return bridge().opener;
}

export function fileUrl(path: string): string {
  return bridge().fileUrl(path);
}

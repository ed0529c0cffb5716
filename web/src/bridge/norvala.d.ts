// The contract between the pages and the desktop shell. The shell's injected script defines
// `window.norvala` to this shape before any page script runs; the pages' screen tests install a
// fake that satisfies the same declaration. Every promise that fails rejects with a plain string:
// the user-facing error text.

/** Labels of the shell's windows. */
export type WindowLabel = 'main' | 'island' | 'overlay';

/** Removes a listener added with `listen`. */
export type Unlisten = () => void;

/** A file-type filter of the open and save dialogs, extensions without the dot. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Physical pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** The edge or corner a resize drag starts from. */
export type ResizeEdge =
  | 'north'
  | 'north-east'
  | 'east'
  | 'south-east'
  | 'south'
  | 'south-west'
  | 'west'
  | 'north-west';

/** Payload of the event `drop`: files dropped onto the window, as absolute paths. */
export interface DropPayload {
  paths: string[];
}

/** Operations on the calling window. */
export interface CurrentWindowOps {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  unmaximize(): Promise<void>;
  close(): Promise<void>;
  hide(): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  /** Logical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** The content area in physical pixels. */
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  /** Starts a window move; call from a primary-button press. */
  startDragging(): Promise<void>;
  /** Starts a window resize from the given edge; call from a primary-button press. */
  startResizeDragging(edge: ResizeEdge): Promise<void>;
}

/** Operations on a window by its label; each rejects when that window does not exist. */
export interface WindowsByLabelOps {
  show(label: WindowLabel): Promise<void>;
  hide(label: WindowLabel): Promise<void>;
  unminimize(label: WindowLabel): Promise<void>;
  setFocus(label: WindowLabel): Promise<void>;
}

export interface DialogOps {
  /** A path, a list of paths (`multiple`), or null when cancelled. */
  open(options: OpenDialogOptions): Promise<string | string[] | null>;
  /** The chosen path, or null when cancelled. */
  save(options: SaveDialogOptions): Promise<string | null>;
}

export interface OpenerOps {
  /** Opens an http, https, mailto or tel address in the user's default program. */
  openUrl(url: string): Promise<void>;
  /** Shows the given files in the system file manager. */
  reveal(paths: string[]): Promise<void>;
}

export interface NorvalaBridge {
  /**
   * Runs a back-end command. `args` keys are camelCase. Resolves to the reply's JSON value;
   * rejects with the error text (a string).
   */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `handler` with each payload of `event` sent to this window, until unlistened. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** Sends an event to every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void>;
  window: CurrentWindowOps;
  windows: WindowsByLabelOps;
  dialog: DialogOps;
  opener: OpenerOps;
  /** A URL on the shell's local-file scheme that the page may load (images, media). */
  fileUrl(path: string): string;
}

declare global {
  interface Window {
    norvala: NorvalaBridge;
  }
}

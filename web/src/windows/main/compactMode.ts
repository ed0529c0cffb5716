// The title bar's compact mode: a small window kept above the others, and back.
import { currentWindow } from '../../bridge';

export const COMPACT_SIZE = { width: 430, height: 680 } as const;

/** A window size in logical pixels. */
export interface LogicalSize {
  width: number;
  height: number;
}

/** Answers the size to come back to: the window's inner size before it shrank. */
export async function enterCompactMode(): Promise<LogicalSize> {
  const window = currentWindow();
  const inner = await window.innerSize();
  const scale = await window.scaleFactor();
  const remembered = { width: Math.round(inner.width / scale), height: Math.round(inner.height / scale) };
  if (await window.isMaximized()) await window.unmaximize();
  await window.setAlwaysOnTop(true);
  await window.setSize(COMPACT_SIZE.width, COMPACT_SIZE.height);
  return remembered;
}

export async function leaveCompactMode(remembered: LogicalSize | null): Promise<void> {
  const window = currentWindow();
  await window.setAlwaysOnTop(false);
  if (remembered) await window.setSize(remembered.width, remembered.height);
}

// The vision screen's arithmetic: frame sizes, video sampling, the live loop's rhythm and the
// first choices of its lists.

/** The size a frame is sent at: never wider than `maxWidth`, never enlarged. */
export function frameSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const scale = Math.min(1, maxWidth / (width || 1));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/** The moments a video of `duration` seconds is sampled at: the middles of n equal parts. */
export function frameTimes(duration: number, count: number): number[] {
  return Array.from({ length: count }, (_, index) => (duration * (index + 0.5)) / count);
}

/** The line added under the prompt of a video question. */
export function videoPromptLine(count: number, duration: number, phrase: string, unit: string): string {
  return `(${count} ${phrase} ${Math.round(duration)} ${unit})`;
}

export type MediaKind = 'image' | 'video';

const VIDEO_EXTENSIONS = new Set(['mp4', 'webm', 'mov', 'mkv']);

export function mediaKind(path: string): MediaKind {
  const dot = path.lastIndexOf('.');
  const extension = dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
  return VIDEO_EXTENSIONS.has(extension) ? 'video' : 'image';
}

export const MediaExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'mp4', 'webm', 'mov', 'mkv'];

/** The overlay translation's first target: the interface language's own. */
export function overlayTarget(language: string): string {
  if (language === 'uk') return 'Українська';
  if (language === 'en') return 'English';
  return 'Русский';
}

/** A fresh request id of one question. */
export function visionRequestId(): string {
  return 'v' + Date.now() + String(Math.random());
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Live analysis: one step, then the interval, then the next, while `active` holds. The interval
 * counts from the end of a step, so a slow answer is never overtaken by the next capture. A step
 * that answers false ends the loop.
 */
export async function runLiveLoop(step: () => Promise<boolean>, intervalMs: number, active: () => boolean): Promise<void> {
  while (active()) {
    if (!(await step())) return;
    if (!active()) return;
    await sleep(intervalMs);
  }
}

// The page's one sound output: the voice assistant's tones and the studio's sounds play through
// one live context, so the page holds one output stream; it is suspended while nothing sounds.

let context: AudioContext | null = null;
let sounding = 0;

/**
 * The output context, resumed for a sound about to start. Resumed even when it still reads
 * "running": the last sound's suspension may be under way, and the resume has to come after it.
 */
export function outputContext(): AudioContext {
  context ??= new AudioContext();
  context.resume().catch(() => {});
  return context;
}

/**
 * Keeps the output running while the started source sounds; `ended` runs when it ends (played
 * out or stopped), and the output is suspended after the last source has ended.
 */
export function holdOutput(source: AudioScheduledSourceNode, ended: () => void = () => {}): void {
  sounding += 1;
  source.addEventListener(
    'ended',
    () => {
      ended();
      sounding -= 1;
      if (sounding === 0) context?.suspend().catch(() => {});
    },
    { once: true },
  );
}

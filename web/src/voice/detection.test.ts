import { describe, expect, it } from 'vitest';
import { DEFAULT_LIMITS, detectSpeech, FRAME_SAMPLES, SpeechDetector, type FrameSource } from './detection';

const COMMAND = { maxMs: 20000, silenceMs: 1300, startTimeoutMs: 7000 };
const WAKE = { maxMs: 3500, silenceMs: 600, startTimeoutMs: 60000 };

/** A frame whose root mean square is `level` (a constant signal). */
const frame = (level: number) => new Float32Array(FRAME_SAMPLES).fill(level);
const QUIET = 0.002;
const LOUD = 0.2;

/** Feeds frames until the detector finishes; answers how many it took. */
function feed(detector: SpeechDetector, frames: Float32Array[]): number {
  for (let i = 0; i < frames.length; i++) {
    if (detector.push(frames[i])) return i + 1;
  }
  return -1;
}

const repeat = (count: number, level: number) => Array.from({ length: count }, () => frame(level));

describe('SpeechDetector', () => {
  it('gives up without an utterance once silence outlasts the start time-out', () => {
    const detector = new SpeechDetector(COMMAND);
    // 54 frames are 6912 ms, the 55th makes 7040 ms: more than 7000.
    expect(feed(detector, repeat(54, QUIET))).toBe(-1);
    expect(detector.push(frame(QUIET))).toBe(true);
    expect(detector.utterance).toBeNull();
  });

  it.each([
    ['a single voiced frame', 0, null],
    ['one more voiced frame (128 ms)', 1, null],
    ['two more voiced frames (256 ms)', 2, 5 + 2 + 11],
  ])('needs 250 ms of voice after the start frame: %s', (_case, moreVoiced, frames) => {
    const detector = new SpeechDetector(COMMAND);
    // 1300 ms of silence is 11 quiet frames (1408 ms); 10 would be 1280 ms.
    const taken = feed(detector, [...repeat(8, QUIET), frame(LOUD), ...repeat(moreVoiced, LOUD), ...repeat(11, QUIET)]);
    expect(taken).toBe(8 + 1 + moreVoiced + 11);
    expect(detector.utterance?.length ?? null).toBe(frames === null ? null : frames * FRAME_SAMPLES);
  });

  it('puts the four frames before the start frame in front of the utterance', () => {
    const detector = new SpeechDetector(DEFAULT_LIMITS);
    // Each quiet frame carries its own index so that the pre-roll can be recognised.
    const quiet = Array.from({ length: 9 }, (_, i) => frame(0.001 + i * 0.0001));
    feed(detector, [...quiet, ...repeat(3, LOUD), ...repeat(10, QUIET)]);
    const utterance = detector.utterance!;
    const firsts = Array.from({ length: 6 }, (_, i) => utterance[i * FRAME_SAMPLES]);
    expect(firsts.map((v) => Math.round(v * 10000))).toEqual([15, 16, 17, 18, 2000, 2000]);
  });

  it('takes a steady loud background as the noise floor, not as speech', () => {
    const detector = new SpeechDetector(COMMAND);
    expect(feed(detector, repeat(40, 0.05))).toBe(-1);
    // Threshold is now 2.5 × 0.05; speech well above it starts an utterance.
    feed(detector, [...repeat(3, 0.3), ...repeat(11, 0.05)]);
    expect(detector.utterance).not.toBeNull();
  });

  it('hears a phrase that starts on the second frame, while the floor is still being set', () => {
    const detector = new SpeechDetector(COMMAND);
    const taken = feed(detector, [frame(QUIET), ...repeat(5, LOUD), ...repeat(11, QUIET)]);
    expect(taken).toBe(1 + 5 + 11);
    expect(detector.utterance!.length).toBe((1 + 5 + 11) * FRAME_SAMPLES);
  });

  it('hears the next phrase after one that filled the first frames, and was taken for the floor', () => {
    const detector = new SpeechDetector(COMMAND);
    const taken = feed(detector, [...repeat(8, LOUD), ...repeat(15, QUIET), ...repeat(5, LOUD), ...repeat(11, QUIET)]);
    expect(taken).toBe(8 + 15 + 5 + 11);
    // The four frames before the phrase, its five and the silence that ended it.
    expect(detector.utterance!.length).toBe((4 + 5 + 11) * FRAME_SAMPLES);
  });

  it('cuts a wake recording at 3500 ms: 28 frames, more than the 56000 samples the loop transcribes', () => {
    const detector = new SpeechDetector(WAKE);
    const taken = feed(detector, [...repeat(6, QUIET), ...repeat(40, LOUD)]);
    expect(taken).toBe(6 + 24);
    expect(detector.utterance!.length).toBe(28 * FRAME_SAMPLES);
    expect(detector.utterance!.length).toBeGreaterThan(56000);
  });

  it('ends a short wake phrase after 600 ms of silence', () => {
    const detector = new SpeechDetector(WAKE);
    feed(detector, [...repeat(6, QUIET), ...repeat(6, LOUD), ...repeat(5, QUIET)]);
    expect(detector.utterance!.length).toBe((5 + 5 + 5) * FRAME_SAMPLES);
  });
});

describe('detectSpeech', () => {
  const source = (): FrameSource & { send(frames: Float32Array[]): void } => ({
    onFrame: null,
    send(frames) {
      for (const f of frames) this.onFrame?.(f);
    },
  });

  it('resolves with the utterance and leaves the frame handler empty', async () => {
    const mic = source();
    const result = detectSpeech(mic, COMMAND);
    mic.send([...repeat(6, QUIET), ...repeat(4, LOUD), ...repeat(11, QUIET)]);
    expect((await result)?.length).toBe((5 + 3 + 11) * FRAME_SAMPLES);
    expect(mic.onFrame).toBeNull();
  });

  it('gives way to an abort and to a detection that took the handler over', async () => {
    const mic = source();
    const abort = new AbortController();
    const first = detectSpeech(mic, { ...WAKE, signal: abort.signal });
    mic.send(repeat(8, QUIET));
    abort.abort();
    expect(await first).toBeNull();
    expect(mic.onFrame).toBeNull();

    const second = detectSpeech(mic, { ...WAKE, signal: abort.signal });
    expect(await second).toBeNull();

    const third = detectSpeech(mic, COMMAND);
    const handler = mic.onFrame;
    const fresh = new AbortController();
    const fourth = detectSpeech(mic, { ...WAKE, signal: fresh.signal });
    fresh.abort();
    expect(await fourth).toBeNull();
    expect(mic.onFrame).not.toBe(handler);
    mic.onFrame = handler;
    mic.send([...repeat(6, QUIET), ...repeat(3, LOUD), ...repeat(11, QUIET)]);
    expect(await third).not.toBeNull();
  });
});

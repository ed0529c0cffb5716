import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { frameSize, frameTimes, mediaKind, overlayTarget, runLiveLoop, videoPromptLine } from './visionLogic';

describe('frames', () => {
  it.each([
    [1920, 1080, 1280, { width: 1280, height: 720 }],
    [640, 480, 1280, { width: 640, height: 480 }],
    [1280, 720, 896, { width: 896, height: 504 }],
    [1001, 333, 1000, { width: 1000, height: 333 }],
    [0, 0, 1280, { width: 0, height: 0 }],
  ])('%i × %i at most %i wide', (width, height, max, expected) => {
    expect(frameSize(width, height, max)).toEqual(expected);
  });

  it('samples a 9.6 s video with 3 frames at 1.6, 4.8 and 8.0 s and calls it 10 s', () => {
    const times = frameTimes(9.6, 3);
    expect(times).toHaveLength(3);
    [1.6, 4.8, 8.0].forEach((expected, index) => expect(times[index]).toBeCloseTo(expected, 9));
    expect(videoPromptLine(3, 9.6, 'кадров по порядку из видео длительностью', 'с')).toBe(
      '(3 кадров по порядку из видео длительностью 10 с)',
    );
  });
});

describe('choices', () => {
  it.each([
    ['/v/clip.MP4', 'video'],
    ['/v/a.b/clip.mkv', 'video'],
    ['/v/photo.webp', 'image'],
    ['/v/mp4', 'image'],
    ['/v.webm/photo', 'image'],
  ])('%s is %s', (path, kind) => {
    expect(mediaKind(path)).toBe(kind);
  });

  it.each([
    ['uk', 'Українська'],
    ['en', 'English'],
    ['ru', 'Русский'],
    ['de', 'Русский'],
  ])('the overlay target of %s is %s', (language, target) => {
    expect(overlayTarget(language)).toBe(target);
  });
});

describe('live loop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('waits the interval after a slow answer before the next capture', async () => {
    const starts: number[] = [];
    let on = true;
    const step = () => {
      starts.push(Date.now());
      return new Promise<boolean>((resolve) => setTimeout(() => resolve(true), 20_000));
    };
    const begun = Date.now();
    const loop = runLiveLoop(step, 5_000, () => on);
    await vi.advanceTimersByTimeAsync(24_999);
    expect(starts.map((at) => at - begun)).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts.map((at) => at - begun)).toEqual([0, 25_000]);
    on = false;
    await vi.advanceTimersByTimeAsync(60_000);
    await loop;
    expect(starts).toHaveLength(2);
  });

  it('ends at once when a step fails', async () => {
    let steps = 0;
    await runLiveLoop(async () => (++steps, false), 5_000, () => true);
    expect(steps).toBe(1);
  });
});

import { describe, expect, it } from 'vitest';
import { easeInOutQuad, mixColors, motionPrompt, normalizeAnimation, recordingType, sampleShape } from './motion';

describe('motionPrompt', () => {
  it('is the three lines the model is given', () => {
    const lines = motionPrompt.split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0]).toBe('Ты аниматор. Создай 2D-анимацию из фигур. Ответь JSON:');
    expect(JSON.parse(lines[1]).shapes[0].keyframes[1]).toEqual({ t: 1, x: 400 });
    expect(lines[2].endsWith('3–25 фигур, плавное движение. Только JSON.')).toBe(true);
  });
});

describe('normalizeAnimation', () => {
  const defaults = { width: 512, height: 512, duration: 3, fps: 30, background: '#0b1020', shapes: [] };

  it('gives the defaults for an empty object, a list and a number', () => {
    expect(normalizeAnimation({})).toEqual(defaults);
    expect(normalizeAnimation([1, 2])).toEqual(defaults);
    expect(normalizeAnimation(7)).toEqual(defaults);
  });

  it('limits every number and keeps only the known fields', () => {
    expect(
      normalizeAnimation({ width: 5000, height: 10, duration: 0, fps: 120, background: 'red', shapes: 'many', extra: 1 }),
    ).toEqual({ width: 1920, height: 64, duration: 0.5, fps: 60, background: '#0b1020', shapes: [] });
    expect(normalizeAnimation({ duration: '7', width: 300.5, background: '#fff' })).toMatchObject({
      duration: 3,
      width: 300.5,
      background: '#fff',
    });
  });

  it('refuses null', () => {
    expect(() => normalizeAnimation(null)).toThrow(TypeError);
  });
});

describe('easeInOutQuad', () => {
  it.each([
    [0, 0],
    [0.25, 0.125],
    [0.5, 0.5],
    [0.75, 0.875],
    [1, 1],
  ])('%d eases to %d', (u, eased) => {
    expect(easeInOutQuad(u)).toBeCloseTo(eased, 12);
  });
});

describe('mixColors', () => {
  it.each([
    ['#000000', '#ffffff', 0.5, '#bcbcbc'],
    ['#000', '#fff', 0, '#000000'],
    ['#ff0000', '#0000ff', 1, '#0000ff'],
    ['red', 'rgb(0, 0, 255)', 0, '#ff0000'],
    ['not a colour', '#000000', 0, '#ffffff'],
  ])('%s to %s at %d is %s', (a, b, u, mixed) => {
    expect(mixColors(a, b, u)).toBe(mixed);
  });
});

describe('sampleShape', () => {
  const moving = {
    x: 10,
    y: 20,
    rotation: 15,
    opacity: 0.8,
    color: '#ff0000',
    keyframes: [
      { t: 0.2, x: 100 },
      { t: 0.8, x: 400 },
    ],
  };

  it.each([
    [0, 100],
    [0.2, 100],
    [0.35, 137.5],
    [0.5, 250],
    [0.8, 400],
    [1, 400],
  ])('holds and eases between keyframes: at %d x is %d', (t, x) => {
    expect(sampleShape(moving, t).x).toBeCloseTo(x, 9);
  });

  it('keeps the base state for what a keyframe leaves out, not the keyframe before it', () => {
    const shape = {
      ...moving,
      keyframes: [
        { t: 0, y: 99, scale: 3, rotation: 90, opacity: 0.1, color: '#00ff00' },
        { t: 1, x: 400 },
      ],
    };
    expect(sampleShape(shape, 1)).toEqual({ x: 400, y: 20, scale: 1, rotation: 15, opacity: 0.8, color: '#ff0000' });
    expect(sampleShape(shape, 0)).toEqual({ x: 10, y: 99, scale: 3, rotation: 90, opacity: 0.1, color: '#00ff00' });
  });

  it('sorts keyframes written out of order', () => {
    const shape = { x: 0, y: 0, keyframes: [{ t: 1, x: 200 }, { t: 0, x: 0 }] };
    expect(sampleShape(shape, 0).x).toBe(0);
    expect(sampleShape(shape, 0.25).x).toBeCloseTo(25, 9);
    expect(sampleShape(shape, 1).x).toBe(200);
  });

  it('blends colours between keyframes and uses a keyframe colour as written at it', () => {
    const shape = { keyframes: [{ t: 0, color: 'black' }, { t: 1, color: '#ffffff' }] };
    expect(sampleShape(shape, 0).color).toBe('black');
    expect(sampleShape(shape, 0.5).color).toBe('#bcbcbc');
  });

  it('reads the base state with its defaults', () => {
    expect(sampleShape({}, 0.5)).toEqual({ x: NaN, y: NaN, scale: 1, rotation: 0, opacity: 1, color: '#3478ff' });
    expect(sampleShape({ x: '5', rotation: null, opacity: 0, color: 'blue' }, 0)).toMatchObject({
      rotation: 0,
      opacity: 0,
      color: '#3478ff',
    });
  });

  it('counts empty, zero and false keyframes as none and refuses any other kind', () => {
    for (const keyframes of [[], '', 0, false, null]) {
      expect(sampleShape({ x: 1, y: 2, keyframes }, 0.5).x).toBe(1);
    }
    for (const keyframes of [{ t: 0 }, 3, 'frames']) {
      expect(() => sampleShape({ keyframes }, 0.5)).toThrow(TypeError);
    }
  });
});

describe('the recording container', () => {
  it.each<[string, string[], string | null]>([
    ['WebM with VP9 where the recorder takes it', ['video/webm;codecs=vp9', 'video/webm', 'video/mp4'], 'video/webm;codecs=vp9'],
    ['plain WebM without a named codec', ['video/webm'], 'video/webm'],
    ['MP4 where WebM is missing, as on some GStreamer set-ups', ['video/mp4'], 'video/mp4'],
    ['none at all', [], null],
  ])('takes %s', (_case, supported, expected) => {
    expect(recordingType((mime) => supported.includes(mime))?.mime ?? null).toBe(expected);
  });
});

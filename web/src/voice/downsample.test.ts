import { describe, expect, it } from 'vitest';
import { FRAME_SAMPLES } from './detection';
import { Downsampler } from './downsample';

function sine(rate: number, count: number, hz: number, amplitude: number): Float32Array {
  return Float32Array.from({ length: count }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate));
}

function blocks(samples: Float32Array, size: number): Float32Array[] {
  const out: Float32Array[] = [];
  for (let i = 0; i < samples.length; i += size) out.push(samples.subarray(i, i + size));
  return out;
}

const rms = (frame: Float32Array) => Math.sqrt(frame.reduce((sum, v) => sum + v * v, 0) / frame.length);

describe('Downsampler', () => {
  it.each([48000, 44100, 96000])('turns a second at %i Hz into 16000 samples in whole frames', (rate) => {
    const downsampler = new Downsampler(rate);
    // Device blocks of the node's size: 2048 samples at the device rate.
    const frames = blocks(sine(rate, rate, 300, 0.5), 2048).flatMap((b) => downsampler.push(b));
    expect(frames).toHaveLength(Math.floor(16000 / FRAME_SAMPLES));
    expect(frames.every((f) => f.length === FRAME_SAMPLES)).toBe(true);
    // The remainder waits: 16000 - 7 × 2048 samples come with the next block.
    const next = downsampler.push(sine(rate, Math.ceil((FRAME_SAMPLES - 1664) * (rate / 16000)) + 3, 300, 0.5));
    expect(next).toHaveLength(1);
  });

  it('keeps the level of speech-band sound and averages each span', () => {
    const downsampler = new Downsampler(48000);
    const [frame] = downsampler.push(sine(48000, 3 * FRAME_SAMPLES, 300, 0.5));
    expect(rms(frame)).toBeCloseTo(0.5 / Math.SQRT2, 2);

    const ramp = new Downsampler(48000).push(Float32Array.from({ length: 3 * FRAME_SAMPLES }, (_, i) => i));
    expect(Array.from(ramp[0].subarray(0, 3))).toEqual([1, 4, 7]);
  });

  it('repeats samples of a device slower than 16 kHz', () => {
    const frames = new Downsampler(8000).push(Float32Array.from({ length: FRAME_SAMPLES / 2 }, (_, i) => i));
    expect(frames).toHaveLength(1);
    expect(Array.from(frames[0].subarray(0, 6))).toEqual([0, 0, 1, 1, 2, 2]);
  });
});

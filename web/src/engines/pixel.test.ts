import { describe, expect, it } from 'vitest';
import { quantizeColors } from './pixel';

function grid(colors: [number, number, number, number][]): Uint8ClampedArray {
  return new Uint8ClampedArray(colors.flat());
}

function distinct(rgba: Uint8ClampedArray): Set<string> {
  const seen = new Set<string>();
  for (let i = 0; i < rgba.length; i += 4) seen.add(`${rgba[i]},${rgba[i + 1]},${rgba[i + 2]}`);
  return seen;
}

describe('quantizeColors', () => {
  it('keeps a flat colour whatever K is', () => {
    for (const k of [1, 4, 32]) {
      const rgba = grid(Array.from({ length: 16 }, () => [12, 200, 99, 255] as [number, number, number, number]));
      quantizeColors(rgba, k);
      expect([...distinct(rgba)]).toEqual(['12,200,99']);
    }
  });

  it('never makes more colours than the grid has, with K above that number', () => {
    const palette: [number, number, number, number][] = [
      [255, 0, 0, 255],
      [0, 255, 0, 255],
      [0, 0, 255, 255],
    ];
    const rgba = grid(Array.from({ length: 64 }, (_, i) => palette[(i * 7) % 3]));
    quantizeColors(rgba, 32);
    expect(distinct(rgba)).toEqual(new Set(['255,0,0', '0,255,0', '0,0,255']));
  });

  it('reduces to K colours at means of their members, rounding halves to even, alpha untouched', () => {
    // Two clusters: dark pixels 10 and 11 (mean 10.5 → 10) and light pixels 200 and 203 (201.5 → 202).
    const rgba = grid([
      [10, 10, 10, 255],
      [11, 11, 11, 0],
      [200, 200, 200, 128],
      [203, 203, 203, 255],
    ]);
    quantizeColors(rgba, 2);
    expect(Array.from(rgba)).toEqual([10, 10, 10, 255, 10, 10, 10, 0, 202, 202, 202, 128, 202, 202, 202, 255]);
  });

  it('starts the centres spread over the picture in row order', () => {
    // With K = 2 over four pixels the centres start at pixels 0 and 2: the 0 stays alone and the
    // rest meet at their mean. Centres started at the two ends would split the picture 3 to 1.
    const rgba = grid([
      [0, 0, 0, 255],
      [100, 100, 100, 255],
      [110, 110, 110, 255],
      [255, 255, 255, 255],
    ]);
    quantizeColors(rgba, 2);
    expect(Array.from(rgba.filter((_, i) => i % 4 === 0))).toEqual([0, 155, 155, 155]);
  });
});

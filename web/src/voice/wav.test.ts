import { describe, expect, it } from 'vitest';
import { encodeSpeechWav } from './wav';

function decode(base64: string): DataView {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new DataView(bytes.buffer);
}

const tag = (view: DataView, offset: number) =>
  String.fromCharCode(...Array.from({ length: 4 }, (_, i) => view.getUint8(offset + i)));

describe('encodeSpeechWav', () => {
  it('writes a 16 kHz mono 16-bit header with the sizes of the samples', () => {
    const view = decode(encodeSpeechWav(new Float32Array(16000)));
    expect(view.byteLength).toBe(32044);
    expect([tag(view, 0), view.getUint32(4, true), tag(view, 8), tag(view, 12)]).toEqual(['RIFF', 32036, 'WAVE', 'fmt ']);
    expect([
      view.getUint32(16, true),
      view.getUint16(20, true),
      view.getUint16(22, true),
      view.getUint32(24, true),
      view.getUint32(28, true),
      view.getUint16(32, true),
      view.getUint16(34, true),
    ]).toEqual([16, 1, 1, 16000, 32000, 2, 16]);
    expect([tag(view, 36), view.getUint32(40, true)]).toEqual(['data', 32000]);
  });

  it('scales negatives by 32768 and positives by 32767, clamps, and drops the fraction', () => {
    const view = decode(encodeSpeechWav(Float32Array.from([-1, 1, 0.5, -0.5, 0, 2, -3, 0.00002])));
    const samples = Array.from({ length: 8 }, (_, i) => view.getInt16(44 + i * 2, true));
    expect(samples).toEqual([-32768, 32767, 16383, -16384, 0, 32767, -32768, 0]);
  });

  it('encodes long recordings, past one Base64 chunk, whole', () => {
    const samples = Float32Array.from({ length: 50000 }, (_, i) => ((i % 200) - 100) / 100);
    const view = decode(encodeSpeechWav(samples));
    expect(view.byteLength).toBe(44 + 100000);
    expect(view.getInt16(44 + 2 * 49999, true)).toBe(Math.trunc((((49999 % 200) - 100) / 100) * 32767));
  });
});

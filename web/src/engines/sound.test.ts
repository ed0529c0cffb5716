import { describe, expect, it } from 'vitest';
import { encodeWav, noteFrequency, readLayer, soundLength, soundPrompt, soundVoices } from './sound';

describe('soundPrompt', () => {
  it('is the four lines the model is given, with examples the engine reads', () => {
    const lines = soundPrompt.split('\n');
    expect(lines).toHaveLength(4);
    expect(lines[0]).toBe('Ты звукорежиссёр и композитор. Опиши звук для синтезатора. Ответь JSON одного из видов:');
    expect(JSON.parse(lines[1].replace('Звуковой эффект: ', '')).kind).toBe('sfx');
    expect(JSON.parse(lines[2].replace('Музыка: ', '')).bpm).toBe(110);
    expect(lines[3]).toBe('Ноты: [имя с октавой, начало в долях, длительность в долях]. Барабаны: kick, snare, hat. Музыка 8–32 доли. Только JSON.');
  });
});

describe('noteFrequency', () => {
  it.each([
    ['C4', 261.63],
    ['A4', 440],
    ['C#5', 554.37],
    ['Bb3', 233.08],
    ['bb3', 233.08],
    [' a5 ', 880],
    ['A-1', 13.75],
    ['H4', 440],
    ['C10', 440],
    ['C', 440],
    [60, 440],
    [null, 440],
  ])('%j sounds at %d Hz', (name, hz) => {
    expect(noteFrequency(name)).toBeCloseTo(hz, 2);
  });
});

describe('readLayer', () => {
  it('fills and limits a layer', () => {
    expect(readLayer({})).toEqual({
      wave: 'sine', freqStart: 440, freqEnd: 440, start: 0, length: 0.5, attack: 0.01, decay: 0.1,
      sustain: 0.5, release: 0.15, volume: 0.6, vibrato: null, filter: null,
    });
    expect(
      readLayer({ wave: 'organ', freqStart: 5, length: 0.001, volume: 2, release: 0, vibrato: {}, filter: { type: 'weird', q: 99 } }),
    ).toMatchObject({
      wave: 'sine', freqStart: 20, freqEnd: 20, length: 0.02, volume: 1, release: 0.005,
      vibrato: { rate: 5, depth: 5 }, filter: { type: 'lowpass', freq: 2000, q: 30 },
    });
    expect(readLayer({ wave: 'noise', freqEnd: 30000, start: -1, filter: { type: 'bandpass' } })).toMatchObject({
      wave: 'noise', freqEnd: 20000, start: -1, filter: { type: 'bandpass' },
    });
  });
});

describe('soundLength', () => {
  const samples = (description: unknown) => Math.ceil(44100 * soundLength(description));

  it('measures music by its last note or drum and sound effects by their duration', () => {
    const example = JSON.parse(soundPrompt.split('\n')[2].replace('Музыка: ', ''));
    expect(samples(example)).toBe(140319);
    expect(samples({})).toBe(44100);
    expect(samples({ kind: 'sfx' })).toBe(66150);
    expect(soundLength({ kind: 'sfx', duration: 99 })).toBe(30.5);
    expect(soundLength({ kind: 'sfx', duration: '2' })).toBe(1.5);
  });

  it('counts entries beyond the play limits and stops at 120 s', () => {
    const track = { notes: Array.from({ length: 500 }, (_, i) => ['C4', i, 1]) };
    expect(soundLength({ bpm: 240, tracks: [track] })).toBe(120);
    const ninth = { drums: [['kick', 30]] };
    const tracks = [...Array.from({ length: 8 }, () => ({})), ninth];
    expect(soundLength({ bpm: 60, tracks })).toBe(32);
  });

  it('refuses lists of the wrong kind', () => {
    expect(() => soundLength({ tracks: 'drums' })).toThrow(TypeError);
    expect(() => soundLength({ tracks: [{ notes: {} }] })).toThrow(TypeError);
  });
});

describe('soundVoices', () => {
  it('plays notes on the beat with the track wave and volume, and drums as fixed voices', () => {
    const [note, short, kick, snare, other] = soundVoices({
      bpm: 120,
      tracks: [{ wave: 'square', volume: 0.5, notes: [['A4', 2, 1], ['C4', 0, 0.01]], drums: [['kick', 1], ['snare', 0], ['clap', 3]] }],
    });
    expect(note).toMatchObject({ wave: 'square', freqStart: 440, freqEnd: 440, start: 1, volume: 0.3, sustain: 0.6 });
    expect(note.length).toBeCloseTo(0.475, 12);
    expect(short.length).toBe(0.05);
    expect(kick).toMatchObject({ wave: 'sine', freqStart: 150, freqEnd: 40, start: 0.5, length: 0.18, volume: 0.9 });
    expect(snare).toMatchObject({ wave: 'noise', filter: { type: 'highpass', freq: 1200, q: 1 } });
    expect(other).toMatchObject({ wave: 'noise', start: 1.5, length: 0.03, filter: { type: 'highpass', freq: 7000 } });
  });

  it('defaults a track to a triangle at 0.4 and plays an unknown wave as a sine', () => {
    expect(soundVoices({ tracks: [{ notes: [['C4', 0, 1]] }] })[0]).toMatchObject({ wave: 'triangle', volume: 0.4 * 0.6 });
    expect(soundVoices({ tracks: [{ wave: 'organ', notes: [['C4', 0, 1]] }] })[0].wave).toBe('sine');
  });

  it('plays 16 layers, 8 tracks and 400 notes and drums of each', () => {
    expect(soundVoices({ kind: 'sfx', layers: Array.from({ length: 20 }, () => ({})) })).toHaveLength(16);
    const track = {
      notes: Array.from({ length: 450 }, (_, i) => ['C4', i, 1]),
      drums: Array.from({ length: 450 }, (_, i) => ['hat', i]),
    };
    expect(soundVoices({ tracks: Array.from({ length: 9 }, () => track) })).toHaveLength(8 * 800);
  });

  it('refuses a layers value that is not a list', () => {
    expect(() => soundVoices({ kind: 'sfx', layers: 'boom' })).toThrow(TypeError);
  });
});

describe('encodeWav', () => {
  it('writes a mono 16-bit header and samples cut towards zero within the limits', () => {
    const samples = new Float32Array([0.5, -0.5, 1.5, -3, NaN, 0, 1, -1]);
    const wav = Buffer.from(encodeWav({ sampleRate: 44100, getChannelData: () => samples }), 'base64');
    expect(wav.length).toBe(44 + 16);
    expect(wav.toString('latin1', 0, 4)).toBe('RIFF');
    expect(wav.readUInt32LE(4)).toBe(36 + 16);
    expect(wav.toString('latin1', 8, 16)).toBe('WAVEfmt ');
    expect([wav.readUInt32LE(16), wav.readUInt16LE(20), wav.readUInt16LE(22)]).toEqual([16, 1, 1]);
    expect([wav.readUInt32LE(24), wav.readUInt32LE(28), wav.readUInt16LE(32), wav.readUInt16LE(34)]).toEqual([
      44100, 88200, 2, 16,
    ]);
    expect(wav.toString('latin1', 36, 40)).toBe('data');
    expect(wav.readUInt32LE(40)).toBe(16);
    const written = Array.from({ length: 8 }, (_, i) => wav.readInt16LE(44 + i * 2));
    expect(written).toEqual([16383, -16383, 32767, -32767, -32767, 0, 32767, -32767]);
  });
});

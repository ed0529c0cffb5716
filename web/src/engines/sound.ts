// Norvala Audio: a model's sound effect (synthesizer layers) or music (note tracks and drums),
// rendered offline to a mono 44.1 kHz buffer, written as 16-bit WAV and played.
import { holdOutput, outputContext } from './audioOutput';
import { bytesToBase64, clampNumber, entryOf, fieldOf, listOf, numberOr } from './values';

export const soundPrompt = `Ты звукорежиссёр и композитор. Опиши звук для синтезатора. Ответь JSON одного из видов:
Звуковой эффект: {"kind":"sfx","duration":1.0,"layers":[{"wave":"sine|square|sawtooth|triangle|noise","freqStart":880,"freqEnd":220,"start":0,"length":0.5,"attack":0.01,"decay":0.1,"sustain":0.4,"release":0.2,"volume":0.7,"vibrato":{"rate":6,"depth":8},"filter":{"type":"lowpass","freq":3000,"q":1}}]}
Музыка: {"kind":"music","bpm":110,"tracks":[{"wave":"triangle","volume":0.5,"notes":[["C4",0,1],["E4",1,1],["G4",2,2]]},{"drums":[["kick",0],["hat",0.5],["snare",1]]}]}
Ноты: [имя с октавой, начало в долях, длительность в долях]. Барабаны: kick, snare, hat. Музыка 8–32 доли. Только JSON.`;

export const SAMPLE_RATE = 44100;
const MAX_LAYERS = 16;
const MAX_TRACKS = 8;
const MAX_TRACK_ENTRIES = 400;
const MAX_MUSIC_SECONDS = 120;

type Wave = OscillatorType | 'noise';
const WAVES: readonly Wave[] = ['sine', 'square', 'sawtooth', 'triangle', 'noise'];
const FILTER_TYPES: readonly BiquadFilterType[] = [
  'lowpass',
  'highpass',
  'bandpass',
  'lowshelf',
  'highshelf',
  'peaking',
  'notch',
  'allpass',
];

/** One synthesizer voice with every value read and limited. */
export interface Voice {
  wave: Wave;
  freqStart: number;
  freqEnd: number;
  start: number;
  length: number;
  attack: number;
  decay: number;
  sustain: number;
  release: number;
  volume: number;
  vibrato: { rate: number; depth: number } | null;
  filter: { type: BiquadFilterType; freq: number; q: number } | null;
}

const isSfx = (description: unknown) => fieldOf(description, 'kind') === 'sfx';

function waveOf(value: unknown, fallback: Wave): Wave {
  if (value === undefined || value === null) return fallback;
  return WAVES.includes(value as Wave) ? (value as Wave) : 'sine';
}

const read = (source: unknown, key: string, fallback: number, low: number, high: number) =>
  clampNumber(numberOr(fieldOf(source, key), fallback), low, high);

/** A layer as the model wrote it, read with its defaults and limits. */
export function readLayer(layer: unknown): Voice {
  const freqStart = read(layer, 'freqStart', 440, 20, 20000);
  const vibrato = fieldOf(layer, 'vibrato');
  const filter = fieldOf(layer, 'filter');
  const filterType = fieldOf(filter, 'type');
  return {
    wave: waveOf(fieldOf(layer, 'wave'), 'sine'),
    freqStart,
    freqEnd: read(layer, 'freqEnd', freqStart, 20, 20000),
    start: numberOr(fieldOf(layer, 'start'), 0),
    length: read(layer, 'length', 0.5, 0.02, 30),
    attack: read(layer, 'attack', 0.01, 0.001, 5),
    decay: read(layer, 'decay', 0.1, 0.001, 5),
    sustain: read(layer, 'sustain', 0.5, 0, 1),
    release: read(layer, 'release', 0.15, 0.005, 5),
    volume: read(layer, 'volume', 0.6, 0, 1),
    vibrato: vibrato ? { rate: read(vibrato, 'rate', 5, 0.1, 40), depth: read(vibrato, 'depth', 5, 0, 2000) } : null,
    filter: filter
      ? {
          type: FILTER_TYPES.includes(filterType as BiquadFilterType) ? (filterType as BiquadFilterType) : 'lowpass',
          freq: read(filter, 'freq', 2000, 20, 20000),
          q: read(filter, 'q', 1, 0.01, 30),
        }
      : null,
  };
}

const DRUMS: Record<'kick' | 'snare' | 'hat', Omit<Voice, 'start'>> = {
  kick: {
    wave: 'sine', freqStart: 150, freqEnd: 40, length: 0.18, attack: 0.002, decay: 0.15, sustain: 0,
    release: 0.05, volume: 0.9, vibrato: null, filter: null,
  },
  snare: {
    wave: 'noise', freqStart: 440, freqEnd: 440, length: 0.12, attack: 0.001, decay: 0.1, sustain: 0,
    release: 0.05, volume: 0.5, vibrato: null, filter: { type: 'highpass', freq: 1200, q: 1 },
  },
  hat: {
    wave: 'noise', freqStart: 440, freqEnd: 440, length: 0.03, attack: 0.001, decay: 0.03, sustain: 0,
    release: 0.02, volume: 0.25, vibrato: null, filter: { type: 'highpass', freq: 7000, q: 1 },
  },
};

const NOTE_NAME = /^([A-G])([#b]?)(-?\d)$/i;
const SEMITONES_FROM_A: Record<string, number> = { C: -9, D: -7, E: -5, F: -4, G: -2, A: 0, B: 2 };

/** The frequency of a name such as C4, C#5 or Bb3; anything else sounds at 440 Hz. */
export function noteFrequency(name: unknown): number {
  const match = NOTE_NAME.exec(String(name).trim());
  if (!match) return 440;
  const accidental = match[2] === '#' ? 1 : match[2] === 'b' ? -1 : 0;
  const distance = SEMITONES_FROM_A[match[1].toUpperCase()] + accidental + 12 * (Number(match[3]) - 4);
  return 440 * 2 ** (distance / 12);
}

export function noiseBuffer(context: BaseAudioContext, seconds: number): AudioBuffer {
  const buffer = context.createBuffer(1, Math.ceil(context.sampleRate * seconds), context.sampleRate);
  const samples = buffer.getChannelData(0);
  for (let i = 0; i < samples.length; i += 1) samples[i] = Math.random() * 2 - 1;
  return buffer;
}

function scheduleVoice(context: BaseAudioContext, destination: AudioNode, voice: Voice): void {
  const { start: s, length: L, release: R, volume: V, sustain: S } = voice;
  const envelope = context.createGain();
  envelope.gain.setValueAtTime(0, s);
  envelope.gain.linearRampToValueAtTime(V, s + voice.attack);
  envelope.gain.linearRampToValueAtTime(V * S, s + voice.attack + voice.decay);
  envelope.gain.setValueAtTime(V * S, s + L);
  envelope.gain.linearRampToValueAtTime(0, s + L + R);

  let source: AudioScheduledSourceNode;
  if (voice.wave === 'noise') {
    const noise = context.createBufferSource();
    noise.buffer = noiseBuffer(context, L + R + 0.05);
    source = noise;
  } else {
    const oscillator = context.createOscillator();
    oscillator.type = voice.wave;
    oscillator.frequency.setValueAtTime(voice.freqStart, s);
    oscillator.frequency.exponentialRampToValueAtTime(voice.freqEnd, s + L);
    if (voice.vibrato) {
      const wobble = context.createOscillator();
      wobble.frequency.value = voice.vibrato.rate;
      const depth = context.createGain();
      depth.gain.value = voice.vibrato.depth;
      wobble.connect(depth).connect(oscillator.frequency);
      wobble.start(s);
      wobble.stop(s + L + R);
    }
    source = oscillator;
  }

  let into: AudioNode = envelope;
  if (voice.filter) {
    const filter = context.createBiquadFilter();
    filter.type = voice.filter.type;
    filter.frequency.value = voice.filter.freq;
    filter.Q.value = voice.filter.q;
    filter.connect(envelope);
    into = filter;
  }
  source.connect(into);
  envelope.connect(destination);
  source.start(s);
  source.stop(s + L + R + 0.02);
}

/** Schedules one layer of a sound effect as the model wrote it. */
export function scheduleLayer(context: BaseAudioContext, destination: AudioNode, layer: unknown): void {
  scheduleVoice(context, destination, readLayer(layer));
}

function drumVoice(kind: unknown, time: number): Voice {
  const name = String(kind);
  const drum = name === 'kick' || name === 'snare' ? DRUMS[name] : DRUMS.hat;
  return { ...drum, start: time };
}

/** Schedules a kick, a snare or, for any other kind, a hat. */
export function scheduleDrum(context: BaseAudioContext, destination: AudioNode, kind: unknown, time: number): void {
  scheduleVoice(context, destination, drumVoice(kind, time));
}

const bpmOf = (description: unknown) => read(description, 'bpm', 110, 40, 240);

/** Seconds of the rendered sound. Music counts every note and drum, beyond the play limits too. */
export function soundLength(description: unknown): number {
  if (isSfx(description)) return read(description, 'duration', 1, 0.1, 30) + 0.5;
  let beats = 0;
  for (const track of listOf(fieldOf(description, 'tracks'), 'tracks')) {
    for (const note of listOf(fieldOf(track, 'notes'), 'notes')) {
      beats = Math.max(beats, numberOr(entryOf(note, 1), 0) + numberOr(entryOf(note, 2), 1));
    }
    for (const drum of listOf(fieldOf(track, 'drums'), 'drums')) {
      beats = Math.max(beats, numberOr(entryOf(drum, 1), 0) + 1);
    }
  }
  return Math.min(MAX_MUSIC_SECONDS, (beats * 60) / bpmOf(description) + 1);
}

function trackVoices(track: unknown, beat: number): Voice[] {
  const wave = waveOf(fieldOf(track, 'wave'), 'triangle');
  const volume = read(track, 'volume', 0.4, 0, 1) * 0.6;
  const notes = listOf(fieldOf(track, 'notes'), 'notes').slice(0, MAX_TRACK_ENTRIES).map((note): Voice => {
    const frequency = noteFrequency(entryOf(note, 0));
    return {
      wave,
      freqStart: frequency,
      freqEnd: frequency,
      start: numberOr(entryOf(note, 1), 0) * beat,
      length: Math.max(0.05, numberOr(entryOf(note, 2), 1) * beat * 0.95),
      attack: 0.01,
      decay: 0.15,
      sustain: 0.6,
      release: 0.12,
      volume,
      vibrato: null,
      filter: null,
    };
  });
  const drums = listOf(fieldOf(track, 'drums'), 'drums')
    .slice(0, MAX_TRACK_ENTRIES)
    .map((drum) => drumVoice(entryOf(drum, 0), numberOr(entryOf(drum, 1), 0) * beat));
  return [...notes, ...drums];
}

/** Every voice of the description, in the order they are scheduled. */
export function soundVoices(description: unknown): Voice[] {
  if (isSfx(description)) return listOf(fieldOf(description, 'layers'), 'layers').slice(0, MAX_LAYERS).map(readLayer);
  const beat = 60 / bpmOf(description);
  return listOf(fieldOf(description, 'tracks'), 'tracks')
    .slice(0, MAX_TRACKS)
    .flatMap((track) => trackVoices(track, beat));
}

// A voice waiting for its start still costs the renderer every block, and a long piece holds
// thousands of them; so voices join the graph a window at a time, shortly before their window
// begins, while the render is suspended. The first window, negative starts included, is
// scheduled before the render starts, so a refused start time fails the whole render as before.
const SCHEDULE_WINDOW_SECONDS = 1;
const SCHEDULE_LEAD_SECONDS = 0.05;

/** The description rendered offline through a compressor. */
export async function renderSound(description: unknown): Promise<AudioBuffer> {
  if (description === null || description === undefined) throw new TypeError('Описание звука пустое');
  const seconds = soundLength(description);
  const context = new OfflineAudioContext({
    numberOfChannels: 1,
    length: Math.ceil(SAMPLE_RATE * seconds),
    sampleRate: SAMPLE_RATE,
  });
  const compressor = context.createDynamicsCompressor();
  compressor.connect(context.destination);

  const windows = new Map<number, Voice[]>();
  for (const voice of soundVoices(description)) {
    // Past the end nothing of it would be heard.
    if (voice.start >= seconds) continue;
    const slot = Math.max(0, Math.floor(voice.start / SCHEDULE_WINDOW_SECONDS));
    const voices = windows.get(slot);
    if (voices) voices.push(voice);
    else windows.set(slot, [voice]);
  }
  for (const voice of windows.get(0) ?? []) scheduleVoice(context, compressor, voice);

  let failure: unknown = null;
  for (const [slot, voices] of windows) {
    if (slot === 0) continue;
    context
      .suspend(slot * SCHEDULE_WINDOW_SECONDS - SCHEDULE_LEAD_SECONDS)
      .then(() => {
        try {
          for (const voice of voices) scheduleVoice(context, compressor, voice);
        } catch (reason) {
          failure ??= reason;
        }
        return context.resume();
      })
      .catch((reason: unknown) => {
        failure ??= reason;
      });
  }
  const buffer = await context.startRendering();
  if (failure !== null) throw failure;
  return buffer;
}

/** What `encodeWav` needs of an audio buffer. */
export interface MonoSamples {
  sampleRate: number;
  getChannelData(channel: number): Float32Array;
}

/** The first channel as a 16-bit PCM mono WAV file, in base64. */
export function encodeWav(buffer: MonoSamples): string {
  const samples = buffer.getChannelData(0);
  const bytes = new ArrayBuffer(44 + samples.length * 2);
  const view = new DataView(bytes);
  const text = (offset: number, value: string) => {
    for (let i = 0; i < value.length; i += 1) view.setUint8(offset + i, value.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + samples.length * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, buffer.sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i += 1) {
    const sample = Number.isNaN(samples[i]) ? -1 : Math.min(1, Math.max(-1, samples[i]));
    view.setInt16(44 + i * 2, Math.trunc(sample * 32767), true);
  }
  return bytesToBase64(bytes);
}

let playing: AudioBufferSourceNode | null = null;

/** Plays the buffer now through the page's output, stopping the sound this engine played before. */
export function playSound(buffer: AudioBuffer): void {
  playing?.stop();
  playing = null;
  const output = outputContext();
  const source = output.createBufferSource();
  source.buffer = buffer;
  source.connect(output.destination);
  source.start();
  playing = source;
  holdOutput(source, () => {
    source.disconnect();
    if (playing === source) playing = null;
  });
}

// The in-page engines in Chromium, where the browser's own facilities decide the result: canvas
// decoding and scaling for pixel art, offline audio, the media recorder, WebGL (SwiftShader).
import { readFileSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ENGINE_PROBE_SCRIPT } from './engine-probe.config';
import { launchBrowser } from './harness';

let browser: Browser;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  await build({ configFile: new URL('./engine-probe.config.ts', import.meta.url).pathname });
  browser = await launchBrowser([
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--autoplay-policy=no-user-gesture-required',
  ]);
  page = await browser.newPage();
  page.on('pageerror', (error) => problems.push(error.message));
  await page.setContent('<!doctype html><title>engines</title>');
  await page.addScriptTag({ content: readFileSync(ENGINE_PROBE_SCRIPT, 'utf8') });
});

afterAll(async () => {
  await browser?.close();
  expect(problems).toEqual([]);
});

/** Helpers defined in the page: pictures made on a canvas and read back. */
async function pageHelpers() {
  await page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    w.makePng = (width: number, height: number, paint: (c: CanvasRenderingContext2D) => void) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      paint(canvas.getContext('2d')!);
      return canvas.toDataURL('image/png').split(',')[1];
    };
    w.readPng = async (base64: string) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + base64;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      // Base64 crosses to the test far faster than a list of a million numbers.
      const bytes = context.getImageData(0, 0, image.width, image.height).data;
      let binary = '';
      for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
      return { width: image.width, height: image.height, data: btoa(binary) };
    };
  });
}

interface Picture {
  width: number;
  height: number;
  data: Uint8Array;
}

const pixelAt = (picture: Picture, x: number, y: number) =>
  Array.from(picture.data.subarray((y * picture.width + x) * 4, (y * picture.width + x) * 4 + 4));

function colours(picture: Picture): Set<string> {
  const seen = new Set<string>();
  for (let i = 0; i < picture.data.length; i += 4) seen.add(picture.data.subarray(i, i + 4).join(','));
  return seen;
}

/** Lengths of the runs of equal pixels along row y. */
function runs(picture: Picture, y: number): number[] {
  const lengths: number[] = [];
  let previous = '';
  for (let x = 0; x < picture.width; x += 1) {
    const here = pixelAt(picture, x, y).join(',');
    if (here === previous) lengths[lengths.length - 1] += 1;
    else lengths.push(1);
    previous = here;
  }
  return lengths;
}

describe('pixelate', () => {
  beforeAll(pageHelpers);

  const pixelate = async (paint: string, width: number, height: number, n: number, k: number): Promise<Picture> => {
    const read = await page.evaluate(
      async ([paintSource, w, h, cells, count]) => {
        const helpers = window as unknown as {
          makePng(w: number, h: number, paint: (c: CanvasRenderingContext2D) => void): string;
          readPng(b64: string): Promise<{ width: number; height: number; data: string }>;
        };
        const paintFn = new Function('c', paintSource as string) as (c: CanvasRenderingContext2D) => void;
        const source = helpers.makePng(w as number, h as number, paintFn);
        return helpers.readPng(await window.__engines.pixelate(source, cells as number, count as number));
      },
      [paint, width, height, n, k] as const,
    );
    return { ...read, data: new Uint8Array(Buffer.from(read.data, 'base64')) };
  };

  it('makes 512 × 512 blocks of at most K colours', async () => {
    // A noisy gradient: thousands of colours before.
    const picture = await pixelate(
      `for (let y = 0; y < 300; y++) for (let x = 0; x < 300; x++) {
         c.fillStyle = 'rgb(' + (x * 0.8 + (x * 7 + y * 13) % 30) + ',' + (y * 0.8) + ',' + ((x + y) % 255) + ')';
         c.fillRect(x, y, 1, 1);
       }`,
      300,
      300,
      16,
      4,
    );
    expect([picture.width, picture.height]).toEqual([512, 512]);
    expect(colours(picture).size).toBeLessThanOrEqual(4);
    expect(runs(picture, 5).every((length) => length % 32 === 0)).toBe(true);
  });

  it('keeps a flat colour, stretches to the square and keeps transparency', async () => {
    const flat = await pixelate(`c.fillStyle = '#3366cc'; c.fillRect(0, 0, 200, 80);`, 200, 80, 32, 16);
    expect([...colours(flat)]).toEqual(['51,102,204,255']);

    const half = await pixelate(`c.fillStyle = '#ff0000'; c.fillRect(0, 0, 100, 100);`, 100, 200, 16, 4);
    expect(pixelAt(half, 256, 100)).toEqual([255, 0, 0, 255]);
    expect(pixelAt(half, 256, 400)[3]).toBe(0);
  });

  it('draws 24 cells as blocks of 21 or 22 pixels', async () => {
    const stripes = await pixelate(
      `for (let x = 0; x < 24; x++) { c.fillStyle = x % 2 ? '#000000' : '#ffffff'; c.fillRect(x, 0, 1, 24); }`,
      24,
      24,
      24,
      2,
    );
    const lengths = runs(stripes, 10);
    expect(lengths).toHaveLength(24);
    expect(new Set(lengths)).toEqual(new Set([21, 22]));
  });
});

describe('sound', () => {
  it('renders the same music whether voices join the render late or all at once', async () => {
    const difference = await page.evaluate(async () => {
      const music = {
        bpm: 120,
        tracks: [
          { wave: 'sawtooth', notes: Array.from({ length: 10 }, (_, i) => [['C4', 'E4', 'G4'][i % 3], i * 0.7, 0.6]) },
          { wave: 'sine', volume: 0.8, notes: [['A3', 1.9, 3]] },
          { drums: [['kick', 0], ['kick', 2.05], ['kick', 5.99]] },
        ],
      };
      const { renderSound, soundVoices, soundLength, scheduleLayer } = window.__engines;
      const windowed = (await renderSound(music)).getChannelData(0);
      const context = new OfflineAudioContext({ numberOfChannels: 1, length: Math.ceil(44100 * soundLength(music)), sampleRate: 44100 });
      const compressor = context.createDynamicsCompressor();
      compressor.connect(context.destination);
      for (const voice of soundVoices(music)) scheduleLayer(context, compressor, voice);
      const upfront = (await context.startRendering()).getChannelData(0);
      let most = 0;
      let loudest = 0;
      for (let i = 0; i < upfront.length; i += 1) {
        most = Math.max(most, Math.abs(upfront[i] - windowed[i]));
        loudest = Math.max(loudest, Math.abs(upfront[i]));
      }
      return { length: [windowed.length, upfront.length], most, loudest };
    });
    expect(difference.length[0]).toBe(difference.length[1]);
    expect(difference.loudest).toBeGreaterThan(0.1);
    expect(difference.most).toBeLessThan(1e-6);
  });

  it('renders silence for nothing, sound for a layer, and refuses a negative start', async () => {
    const result = await page.evaluate(async () => {
      const { renderSound } = window.__engines;
      const peak = (buffer: AudioBuffer) => buffer.getChannelData(0).reduce((most, s) => Math.max(most, Math.abs(s)), 0);
      const empty = await renderSound({});
      const noise = await renderSound({ kind: 'sfx', layers: [{ wave: 'noise', length: 0.2, filter: { type: 'bandpass' } }] });
      const refused = await renderSound({ kind: 'sfx', layers: [{ start: -1 }] }).then(
        () => 'rendered',
        (error: Error) => error.name,
      );
      const nothing = await renderSound(null).then(() => 'rendered', (error: Error) => error.name);
      return { empty: [empty.length, empty.sampleRate, peak(empty)], noise: [noise.length, peak(noise)], refused, nothing };
    });
    expect(result.empty).toEqual([44100, 44100, 0]);
    expect(result.noise[0]).toBe(66150);
    expect(result.noise[1]).toBeGreaterThan(0.01);
    expect(result.refused).toBe('RangeError');
    expect(result.nothing).toBe('TypeError');
  });

  it('plays through one live context and stops the previous sound', async () => {
    const played = await page.evaluate(async () => {
      const events: string[] = [];
      let contexts = 0;
      const Original = window.AudioContext;
      window.AudioContext = class extends Original {
        constructor(options?: AudioContextOptions) {
          super(options);
          contexts += 1;
        }
      };
      const { start, stop } = AudioBufferSourceNode.prototype;
      const ids = new WeakMap<AudioBufferSourceNode, number>();
      let next = 0;
      AudioBufferSourceNode.prototype.start = function (this: AudioBufferSourceNode, ...args: number[]) {
        ids.set(this, ++next);
        events.push('start ' + next);
        return start.apply(this, args as []);
      };
      AudioBufferSourceNode.prototype.stop = function (this: AudioBufferSourceNode, ...args: number[]) {
        events.push('stop ' + ids.get(this));
        return stop.apply(this, args as []);
      };
      const buffer = await window.__engines.renderSound({ kind: 'sfx', duration: 2 });
      window.__engines.playSound(buffer);
      window.__engines.playSound(buffer);
      window.__engines.playSound(buffer);
      return { events, contexts };
    });
    expect(played).toEqual({ events: ['start 1', 'stop 1', 'start 2', 'stop 2', 'start 3'], contexts: 1 });
  });

  it('suspends the output once the last sound has ended and resumes it for the next', async () => {
    const states = await page.evaluate(async () => {
      const outputs = new Set<BaseAudioContext>();
      let last: Promise<unknown> = Promise.resolve();
      const { start } = AudioBufferSourceNode.prototype;
      AudioBufferSourceNode.prototype.start = function (this: AudioBufferSourceNode, ...args: number[]) {
        outputs.add(this.context);
        last = new Promise((done) => this.addEventListener('ended', done));
        return start.apply(this, args as []);
      };
      const output = () => [...outputs][0]?.state;
      // The state changes a moment after the call that asks for it; a busy machine takes longer.
      const reach = async (state: AudioContextState) => {
        const ceiling = performance.now() + 10000;
        while (output() !== state && performance.now() < ceiling) await new Promise((done) => setTimeout(done, 10));
        return output();
      };
      const buffer = await window.__engines.renderSound({ kind: 'sfx', duration: 0.3 });
      window.__engines.playSound(buffer);
      const playing = await reach('running');
      await last;
      const silent = await reach('suspended');
      window.__engines.playSound(buffer);
      const again = await reach('running');
      AudioBufferSourceNode.prototype.start = start;
      return { playing, silent, again, outputs: outputs.size };
    });
    expect(states).toEqual({ playing: 'running', silent: 'suspended', again: 'running', outputs: 1 });
  });
});

describe('motion', () => {
  it('records WebM of the animation', async () => {
    const head = await page.evaluate(async () => {
      const animation = window.__engines.normalizeAnimation({
        duration: 0.5,
        shapes: [{ type: 'circle', x: 100, y: 100, r: 30, keyframes: [{ t: 0, x: 50 }, { t: 1, x: 400 }] }],
      });
      const webm = await window.__engines.recordWebm(animation);
      return Array.from(atob(webm).slice(0, 4), (c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('');
    });
    expect(head).toBe('1a45dfa3');
  });

  it('draws outlines, lines and stars as described, and only the first 100 shapes', async () => {
    const probe = await page.evaluate(async () => {
      const { normalizeAnimation, animationStill } = window.__engines;
      const read = async (description: unknown, t = 0.5) => {
        const image = new Image();
        image.src = 'data:image/png;base64,' + animationStill(normalizeAnimation(description), t);
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return (x: number, y: number) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      };
      const background = '#000000';
      const outlined = await read({ background, shapes: [{ type: 'rect', x: 100, y: 100, w: 40, h: 40, color: '#ff0000', stroke: '#00ff00', strokeWidth: 4 }] });
      const line = await read({ background, shapes: [{ type: 'line', x: 10, y: 50, w: 200, h: 0, color: '#ffffff', strokeWidth: 0 }] });
      const star = await read({ background, shapes: [{ type: 'star', x: 200, y: 200, r: 40, color: '#ffffff' }] });
      const many = await read({
        background,
        shapes: [
          ...Array.from({ length: 100 }, () => ({ type: 'rect', x: 30, y: 30, w: 20, h: 20, color: '#0000ff' })),
          ...Array.from({ length: 50 }, () => ({ type: 'rect', x: 30, y: 30, w: 20, h: 20, color: '#ff0000' })),
        ],
      });
      const corner = await read({ background, shapes: [{ type: 'rect', w: 20, h: 20, color: '#ffffff' }] });
      return {
        fill: outlined(100, 100),
        outline: outlined(100, 81),
        outside: outlined(100, 76),
        line: [line(100, 49), line(100, 50), line(100, 52)],
        star: [star(200, 164), star(200, 205), star(200 + 28, 200 - 28)],
        many: many(30, 30),
        corner: [corner(5, 5), corner(30, 30)],
      };
    });
    expect(probe.fill).toEqual([255, 0, 0]);
    expect(probe.outline).toEqual([0, 255, 0]);
    expect(probe.outside).toEqual([0, 0, 0]);
    expect(probe.line).toEqual([[255, 255, 255], [255, 255, 255], [0, 0, 0]]);
    // The first point reaches straight up to 40; half-way between points the edge runs near 17.4.
    expect(probe.star).toEqual([[255, 255, 255], [255, 255, 255], [0, 0, 0]]);
    expect(probe.many).toEqual([0, 0, 255]);
    expect(probe.corner).toEqual([[255, 255, 255], [0, 0, 0]]);
  });
});

describe('mesh', () => {
  it('draws a still of the object over its background and writes GLB', async () => {
    const result = await page.evaluate(async () => {
      const description = { background: '#102030', objects: [{ type: 'sphere', size: [1], color: '#ffcc00' }] };
      const png = window.__engines.renderMeshPng(description, 256, 256);
      const image = new Image();
      image.src = 'data:image/png;base64,' + png;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = 256;
      canvas.height = 256;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      const glb = atob(await window.__engines.exportGlb(description)).slice(0, 4);
      return {
        size: [image.width, image.height],
        corner: Array.from(context.getImageData(2, 2, 1, 1).data.slice(0, 3)),
        centre: Array.from(context.getImageData(128, 128, 1, 1).data.slice(0, 3)),
        glb,
      };
    });
    expect(result.size).toEqual([256, 256]);
    expect(result.corner).toEqual([0x10, 0x20, 0x30]);
    expect(result.centre).not.toEqual([0x10, 0x20, 0x30]);
    expect(result.glb).toBe('glTF');
  });
});

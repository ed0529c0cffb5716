// Benchmark (not a test): the in-page engines in Chromium. Pixel art at the studio's largest
// settings (N 64, K 32) of a 512 × 512 picture, and the offline render of the longest music the
// sound engine plays (8 tracks × 400 notes and 400 drum hits, 120 s). Prints the medians.
import { readFileSync } from 'node:fs';
import { build } from 'vite';
import { it } from 'vitest';
import { ENGINE_PROBE_SCRIPT } from '../e2e/engine-probe.config';
import { launchBrowser } from '../e2e/harness';

const PIXEL_RUNS = 15;
const SOUND_RUNS = 3;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it('pixel art and the longest music', async () => {
  await build({ configFile: new URL('../e2e/engine-probe.config.ts', import.meta.url).pathname });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>engines</title>');
    await page.addScriptTag({ content: readFileSync(ENGINE_PROBE_SCRIPT, 'utf8') });

    const pixelMs = await page.evaluate(async (runs) => {
      // A photo stand-in: gradients under noise, so nearly every pixel differs.
      const canvas = document.createElement('canvas');
      canvas.width = 512;
      canvas.height = 512;
      const context = canvas.getContext('2d')!;
      const picture = context.createImageData(512, 512);
      for (let i = 0; i < 512 * 512; i += 1) {
        const x = i % 512;
        const y = Math.floor(i / 512);
        picture.data.set([x / 2 + Math.random() * 40, y / 2 + Math.random() * 40, (x + y) / 4 + Math.random() * 40, 255], i * 4);
      }
      context.putImageData(picture, 0, 0);
      const png = canvas.toDataURL('image/png').split(',')[1];
      await window.__engines.pixelate(png, 64, 32);
      const times: number[] = [];
      for (let run = 0; run < runs; run += 1) {
        const start = performance.now();
        await window.__engines.pixelate(png, 64, 32);
        times.push(performance.now() - start);
      }
      return times;
    }, PIXEL_RUNS);

    const sound = await page.evaluate(async (runs) => {
      const names = ['C4', 'E4', 'G4', 'A4', 'C5', 'D#5', 'Bb3', 'F4'];
      const drums = ['kick', 'hat', 'snare', 'hat'];
      const music = {
        kind: 'music',
        bpm: 100,
        tracks: Array.from({ length: 8 }, (_, track) => ({
          wave: ['triangle', 'square', 'sawtooth', 'sine'][track % 4],
          volume: 0.5,
          notes: Array.from({ length: 400 }, (_, i) => [names[(i + track) % 8], i * 0.5, 0.5]),
          drums: Array.from({ length: 400 }, (_, i) => [drums[i % 4], i * 0.5]),
        })),
      };
      const seconds = window.__engines.soundLength(music);
      const times: number[] = [];
      for (let run = 0; run < runs; run += 1) {
        const start = performance.now();
        await window.__engines.renderSound(music);
        times.push(performance.now() - start);
      }
      return { seconds, times };
    }, SOUND_RUNS);

    const render = median(sound.times);
    console.log(`pixelate 512 × 512 at N 64, K 32: median ${median(pixelMs).toFixed(1)} ms of ${PIXEL_RUNS} (target: under 100 ms)`);
    console.log(
      `renderSound of ${sound.seconds} s of music: median ${render.toFixed(0)} ms of ${SOUND_RUNS}, ` +
        `${((sound.seconds * 1000) / render).toFixed(1)}× real time (target: at least 4×)`,
    );
  } finally {
    await browser.close();
  }
});

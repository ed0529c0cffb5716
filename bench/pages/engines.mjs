// Benchmark of the in-page engines in headless Chromium (not a test): pixel art at the studio's
// largest settings, and the offline render of the longest music the sound engine plays.
// Needs the page packages (web: npm ci); builds the engine probe itself.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
const { chromium } = createRequire(resolve(web, 'package.json'))('playwright-core');

execFileSync('npx', ['vite', 'build', '--config', 'e2e/engine-probe.config.ts'], { cwd: web, stdio: 'inherit' });
const probe = readFileSync(resolve(web, 'test-results', 'engine-probe', 'engine-probe.js'), 'utf8');

const RUNS = 10;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>engines</title>');
  await page.addScriptTag({ content: probe });

  const pixelMs = await page.evaluate(async (runs) => {
    // A 512 × 512 photo stand-in: smooth gradients under noise, so every colour differs.
    const canvas = document.createElement('canvas');
    canvas.width = 512;
    canvas.height = 512;
    const context = canvas.getContext('2d');
    const picture = context.createImageData(512, 512);
    for (let i = 0; i < 512 * 512; i += 1) {
      const x = i % 512;
      const y = Math.floor(i / 512);
      picture.data.set([x / 2 + Math.random() * 40, y / 2 + Math.random() * 40, (x + y) / 4 + Math.random() * 40, 255], i * 4);
    }
    context.putImageData(picture, 0, 0);
    const png = canvas.toDataURL('image/png').split(',')[1];
    await window.__engines.pixelate(png, 64, 32);
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      const start = performance.now();
      await window.__engines.pixelate(png, 64, 32);
      times.push(performance.now() - start);
    }
    return times;
  }, RUNS);

  const sound = await page.evaluate(async (runs) => {
    const names = ['C4', 'E4', 'G4', 'A4', 'C5', 'D#5', 'Bb3', 'F4'];
    const drums = ['kick', 'hat', 'snare', 'hat'];
    const tracks = Array.from({ length: 8 }, (_, track) => ({
      wave: ['triangle', 'square', 'sawtooth', 'sine'][track % 4],
      volume: 0.5,
      notes: Array.from({ length: 400 }, (_, i) => [names[(i + track) % 8], i * 0.5, 0.5]),
      drums: Array.from({ length: 400 }, (_, i) => [drums[i % 4], i * 0.5]),
    }));
    const music = { kind: 'music', bpm: 100, tracks };
    const seconds = window.__engines.soundLength(music);
    await window.__engines.renderSound(music);
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      const start = performance.now();
      await window.__engines.renderSound(music);
      times.push(performance.now() - start);
    }
    return { seconds, times };
  }, 3);

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const pixel = median(pixelMs);
  const render = median(sound.times);
  console.log(`pixelate 512×512 at N 64, K 32: median ${pixel.toFixed(1)} ms over ${RUNS} runs (target under 100 ms)`);
  console.log(
    `renderSound of ${sound.seconds} s of music (8 tracks × 400 notes + 400 drums): median ${render.toFixed(0)} ms, ` +
      `${((sound.seconds * 1000) / render).toFixed(1)}× real time (target at least 4×)`,
  );
} finally {
  await browser.close();
}

// The in-page engines inside the real program's web view: WebGL through Mesa's software GL, the
// canvas recorded through GStreamer, and sound played into PulseAudio. The engines are
// built on their own (web/e2e/engine-probe.ts) and put into the main window's page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PulseAudio } from '../lib/pulse.js';
import { Session, root, waitFor } from '../lib/session.js';

const web = join(root, 'web');

function engineProbe() {
  execFileSync('npx', ['vite', 'build', '--config', 'e2e/engine-probe.config.ts'], { cwd: web, stdio: 'inherit' });
  return readFileSync(join(web, 'test-results/engine-probe/engine-probe.js'), 'utf8');
}

// Reads a base64 PNG back in the page: its size and the colour of some pixels.
const readPixels = `
  async function readPixels(base64, points) {
    const image = new Image();
    image.src = 'data:image/png;base64,' + base64;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return {
      size: [image.width, image.height],
      pixels: points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))),
    };
  }`;

const sinkInputs = (pulse) =>
  pulse
    .pactl('list', 'sink-inputs')
    .stdout.toString()
    .split(/^Sink Input #/m)
    .filter((block) => block.trim() !== '');

describe('the in-page engines in WebKitGTK', () => {
  let pulse;
  let session;
  before(async () => {
    const probe = engineProbe();
    pulse = await PulseAudio.start();
    session = await Session.start({ env: { PULSE_SERVER: pulse.server } });
    const driver = await session.in('main');
    await driver.executeScript(probe);
    assert.equal(await driver.executeScript('return typeof window.__engines.renderMeshPng'), 'function');
  });
  after(async () => {
    await session?.stop();
    await pulse?.stop();
  });

  // First: once a canvas stream has been offered to WebKit's recorder (the WebM check below), a
  // later audio context of the same page at times never leaves "suspended" (WebKitGTK 2.50 with
  // GStreamer 1.22), and nothing would be heard. The play is started by a script, outside any
  // click, as the studio starts it once a sound is rendered.
  test('a sound plays into PulseAudio, and a second play leaves one stream', async () => {
    const render = `window.__sound = await window.__engines.renderSound({ kind: 'sfx', duration: 4, layers: [{ length: 4 }] });
                    return window.__sound.length;`;
    const rendered = await session.run('main', render);
    assert.equal(rendered.ok, Math.ceil(44100 * 4.5));
    const play = `window.__engines.playSound(window.__sound); return true;`;

    assert.deepEqual(await session.run('main', play), { ok: true });
    const first = await waitFor('the sound to reach the sink', () => {
      const inputs = sinkInputs(pulse);
      return inputs.length > 0 && inputs;
    });
    assert.equal(first.length, 1);
    assert.match(first[0], /application\.process\.binary = "WebKitWebProcess"/);

    // The second sound is watched to its end: a stream of its own would show up while it plays.
    const playWatched = `window.__ended = false;
                         const { start } = AudioBufferSourceNode.prototype;
                         AudioBufferSourceNode.prototype.start = function (...args) {
                           this.addEventListener('ended', () => { window.__ended = true; });
                           return start.apply(this, args);
                         };
                         window.__engines.playSound(window.__sound);
                         AudioBufferSourceNode.prototype.start = start;
                         return true;`;
    assert.deepEqual(await session.run('main', playWatched), { ok: true });
    let most = 0;
    await waitFor('the second sound to end', async () => {
      most = Math.max(most, sinkInputs(pulse).length);
      return (await session.run('main', 'return window.__ended;')).ok;
    }, 30000);
    assert.equal(most, 1);
  });

  test('the 3D engine draws the object over its background and writes GLB', async () => {
    const answer = await session.run(
      'main',
      `${readPixels}
       const description = { background: '#102030', objects: [{ type: 'sphere', size: [1], color: '#ffcc00' }] };
       const drawn = await readPixels(window.__engines.renderMeshPng(description, 256, 256), [[2, 2], [128, 128]]);
       const glb = atob(await window.__engines.exportGlb(description)).slice(0, 4);
       return { ...drawn, glb };`,
    );
    assert.ok(answer.ok, answer.err);
    assert.deepEqual(answer.ok.size, [256, 256]);
    assert.deepEqual(answer.ok.pixels[0], [0x10, 0x20, 0x30]);
    assert.notDeepEqual(answer.ok.pixels[1], [0x10, 0x20, 0x30]);
    assert.equal(answer.ok.glb, 'glTF');
  });

  test('without WebGL the still fails with the platform error and GLB is still written', async (t) => {
    const answer = await session.run(
      'main',
      `const getContext = HTMLCanvasElement.prototype.getContext;
       HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
         return String(kind).startsWith('webgl') ? null : getContext.call(this, kind, ...rest);
       };
       try {
         let still;
         try {
           window.__engines.renderMeshPng({ objects: [{}] });
           still = 'drawn';
         } catch (error) {
           still = String(error.message);
         }
         const glb = atob(await window.__engines.exportGlb({ objects: [{}, { type: 'torus' }] })).slice(0, 4);
         return { still, glb };
       } finally {
         HTMLCanvasElement.prototype.getContext = getContext;
       }`,
    );
    assert.ok(answer.ok, answer.err);
    t.diagnostic(`without WebGL: ${answer.ok.still}`);
    assert.notEqual(answer.ok.still, 'drawn');
    assert.equal(answer.ok.glb, 'glTF');
  });

  // WebKit records WebM only on GStreamer 1.24.9 or later; older systems (Debian 12 has 1.22)
  // refuse the type, and the engine passes the platform's refusal on.
  test('an animation is recorded as WebM, or the platform says why not', async (t) => {
    const answer = await session.run(
      'main',
      `const animation = window.__engines.normalizeAnimation({
         duration: 0.5,
         shapes: [{ type: 'star', x: 100, y: 100, r: 40, keyframes: [{ t: 0, x: 60 }, { t: 1, x: 400, color: '#ff0000' }] }],
       });
       const webm = MediaRecorder.isTypeSupported('video/webm');
       try {
         const bytes = atob(await window.__engines.recordWebm(animation));
         return { webm, head: Array.from(bytes.slice(0, 4), (c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('') };
       } catch (error) {
         return { webm, error: error.name + ': ' + error.message };
       }`,
    );
    assert.ok(answer.ok, answer.err);
    t.diagnostic(`WebM recording in this web view: ${JSON.stringify(answer.ok)}`);
    if (answer.ok.webm) assert.equal(answer.ok.head, '1a45dfa3');
    else if (answer.ok.error) assert.equal(answer.ok.error, 'Error: Запись видео недоступна: система не умеет записывать ни WebM, ни MP4');
    else assert.ok(answer.ok.head, 'an MP4 recording has bytes');
  });
});

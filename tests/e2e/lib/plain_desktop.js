// The desktop as many users have it, unlike the rest of the suite: no sound server to reach, no
// rendering variables from the harness, and another program's window holding the focus. run.sh
// runs the tests that touch sound, the first window and dialogs once more with
// NORVALA_E2E_DESKTOP=plain.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { waitFor, x11 } from './session.js';

export const plainDesktop = process.env.NORVALA_E2E_DESKTOP === 'plain';

/** The environment a plain desktop's program starts with; `env` is the test's own additions. */
export function plainEnvironment(base, env) {
  const result = { ...base, PULSE_SERVER: `unix:${join(tmpdir(), 'norvala-no-sound-server', 'native')}`, ...env };
  if (!('WEBKIT_DISABLE_DMABUF_RENDERER' in env)) delete result.WEBKIT_DISABLE_DMABUF_RENDERER;
  return result;
}

/** A sound server that takes every connection and never answers: one that has hung. */
export class StalledSoundServer {
  static async start() {
    const folder = mkdtempSync(join(tmpdir(), 'norvala-stalled-pulse-'));
    const held = [];
    const server = createServer((socket) => held.push(socket));
    const path = join(folder, 'native');
    await new Promise((done) => server.listen(path, done));
    const stalled = new StalledSoundServer();
    stalled.server = server;
    stalled.held = held;
    stalled.address = `unix:${path}`;
    return stalled;
  }

  get connections() {
    return this.held.length;
  }

  async stop() {
    for (const socket of this.held) socket.destroy();
    await new Promise((done) => this.server.close(done));
  }
}

const FOCUS_TITLE = 'norvala-e2e-focus';

/** Another program's window that takes the focus from the program's windows. */
export class FocusHolder {
  static async start() {
    const holder = new FocusHolder();
    holder.process = spawn('xmessage', ['-title', FOCUS_TITLE, '-geometry', '+1300+850', 'focus'], { stdio: 'ignore' });
    holder.window = await waitFor('the focus holder window', () => {
      const found = x11('xdotool', ['search', '--onlyvisible', '--name', `^${FOCUS_TITLE}$`]);
      return found.status === 0 ? found.stdout.trim().split('\n')[0] : null;
    });
    return holder;
  }

  /** Gives it the focus, as a user clicking into another program would. */
  take() {
    x11('xdotool', ['windowactivate', '--sync', this.window]);
  }

  holds() {
    return x11('xdotool', ['getactivewindow']).stdout.trim() === this.window;
  }

  stop() {
    this.process.kill('SIGTERM');
  }
}

/** The pixels of an 8-bit RGB or RGBA PNG: {width, height, channels, data}. */
export function decodePng(bytes) {
  let offset = 8;
  let header = null;
  const parts = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9] };
    if (type === 'IDAT') parts.push(body);
    offset += 12 + length;
  }
  if (!header || header.depth !== 8 || (header.colour !== 2 && header.colour !== 6)) throw new Error('not an 8-bit RGB(A) PNG');
  const channels = header.colour === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(parts));
  const stride = header.width * channels;
  const data = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y += 1) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x += 1) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? data[y * stride + x - channels] : 0;
      const up = y > 0 ? data[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      data[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return { width: header.width, height: header.height, channels, data };
}

/** How many different colours the rectangle of the picture holds. */
export function coloursIn(picture, { x, y, width, height }) {
  const seen = new Set();
  for (let row = Math.max(0, y); row < Math.min(picture.height, y + height); row += 1) {
    for (let column = Math.max(0, x); column < Math.min(picture.width, x + width); column += 1) {
      const at = (row * picture.width + column) * picture.channels;
      seen.add((picture.data[at] << 16) | (picture.data[at + 1] << 8) | picture.data[at + 2]);
    }
  }
  return seen.size;
}

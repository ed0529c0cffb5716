// A PulseAudio daemon of the test's own, reached through its socket: a null sink that the tests
// play sound into, and a microphone made from that sink's monitor. WebKitGTK offers no monitor
// source as a microphone, so the monitor is remapped into a source of its own.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { patience, waitFor } from './session.js';

export const SINK = 'norvala_test';
export const MICROPHONE = 'norvala_mic';

export class PulseAudio {
  constructor(folder, daemon) {
    this.folder = folder;
    this.daemon = daemon;
    this.server = `unix:${join(folder, 'native')}`;
  }

  static async start() {
    const folder = mkdtempSync(join(tmpdir(), 'norvala-pulse-'));
    const daemon = spawn(
      'pulseaudio',
      [
        '-n',
        '--daemonize=no',
        '--exit-idle-time=-1',
        '--use-pid-file=no',
        '--log-target=stderr',
        '--log-level=error',
        '-L',
        `module-native-protocol-unix socket=${join(folder, 'native')} auth-anonymous=1`,
        '-L',
        `module-null-sink sink_name=${SINK}`,
        '-L',
        `module-remap-source source_name=${MICROPHONE} master=${SINK}.monitor channels=1`,
      ],
      { env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder }, stdio: ['ignore', 'ignore', 'inherit'] },
    );
    const pulse = new PulseAudio(folder, daemon);
    await waitFor('PulseAudio to listen', () => daemon.exitCode === null && pulse.pactl('info').status === 0, 10000);
    pulse.pactl('set-default-source', MICROPHONE);
    return pulse;
  }

  pactl(...args) {
    return spawnSync('pactl', args, { env: { ...process.env, PULSE_SERVER: this.server }, timeout: 5000 * patience });
  }

  /** Plays a sound file into the sink; resolves when it has been played. */
  play(file) {
    const player = spawn('paplay', [`--device=${SINK}`, file], {
      env: { ...process.env, PULSE_SERVER: this.server },
      stdio: 'ignore',
    });
    return new Promise((done, failed) => {
      const timer = setTimeout(() => {
        player.kill();
        failed(new Error(`paplay ${file} did not end`));
      }, 20000);
      player.on('exit', (code) => {
        clearTimeout(timer);
        if (code === 0) done();
        else failed(new Error(`paplay ${file} ended with ${code}`));
      });
    });
  }

  async stop() {
    this.daemon.kill('SIGTERM');
    await waitFor('PulseAudio to end', () => this.daemon.exitCode !== null || this.daemon.signalCode !== null, 10000);
    rmSync(this.folder, { recursive: true, force: true });
  }
}

// Benchmark of the desktop program (not a test): the processor time of the program's process tree
// while it sits idle after start, taken from /proc. Two starts on fresh data folders: with the
// default settings (the setup wizard shows), and once set up (the chat's welcome screen). Each
// measures the ten seconds that begin ten seconds after the main window has shown (on a busy
// machine the window may show seconds after the program starts), and the ten seconds after those.
// Run through run.sh, with the release build (NORVALA_PROGRAM, NORVALA_HEADLESS point elsewhere).
import { spawn } from 'node:child_process';
import { mkdirSync, openSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, prepareSettings, program, sessionEnv, sleep, titles, visibleWindow, waitFor, x11 } from '../../tests/e2e/lib/session.js';
import { coreShare, cpuTicks } from './process_tree.mjs';

const SINCE_SHOWN_MS = 10000;
const IDLE_SECONDS = 10;

async function idleShare(label, settings) {
  const home = newHome();
  const env = sessionEnv(home);
  for (const folder of [env.XDG_RUNTIME_DIR, env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) {
    mkdirSync(folder, { recursive: true, mode: 0o700 });
  }
  if (settings) prepareSettings(home, settings);
  const child = spawn(program, [], {
    env,
    stdio: ['ignore', openSync(join(home, 'stdout.log'), 'a'), openSync(join(home, 'stderr.log'), 'a')],
  });
  try {
    const window = await waitFor('the main window', () => visibleWindow(titles.main), 30000);
    await sleep(SINCE_SHOWN_MS);
    const focused = x11('xdotool', ['getwindowfocus']).stdout.trim() === window;
    // The window that counts, then the next ten seconds: the program at rest for good.
    for (const period of ['10–20 s after the window showed', '20–30 s after']) {
      const before = cpuTicks(child.pid);
      await sleep(IDLE_SECONDS * 1000);
      const load = coreShare(before, cpuTicks(child.pid), IDLE_SECONDS);
      let total = 0;
      console.log(`${label} (main window ${focused ? 'focused' : 'not focused'}), ${period}:`);
      for (const [name, share] of [...load].sort((a, b) => b[1] - a[1])) {
        total += share;
        if (share > 0) console.log(`  ${name.padEnd(36)} ${share.toFixed(1)} % of one core`);
      }
      console.log(`  ${'program tree'.padEnd(36)} ${total.toFixed(1)} % of one core (target: under 2 %)`);
    }
  } finally {
    child.kill('SIGTERM');
    await waitFor('the program to end', () => child.exitCode !== null || child.signalCode !== null, 10000);
  }
}

await idleShare('default settings', null);
await idleShare('set up', { setup_done: true });

// Benchmark of the desktop program (not a test): the time from pressing Ctrl+Alt+Space (xdotool,
// through the X server's key grab) to `island-ask` reaching the island's page, the island hidden
// before each press as a user would find it.
import { spawnSync } from 'node:child_process';
import { Session, sleep, titles, visibleWindow, waitFor } from '../../tests/e2e/lib/session.js';

const presses = 40;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const session = await Session.start();
try {
  await session.run('island', `
    window.__arrivals = [];
    await norvala.listen('island-ask', () => window.__arrivals.push(performance.timeOrigin + performance.now()));
    return true;`);
  // Let the pages settle first.
  await sleep(3000);
  const latencies = [];
  for (let i = 0; i < presses; i += 1) {
    await session.run('main', 'return await norvala.windows.hide("island");');
    await waitFor('the island to hide', () => !visibleWindow(titles.island));
    await sleep(200);
    const pressed = performance.timeOrigin + performance.now();
    const key = spawnSync('xdotool', ['key', 'ctrl+alt+space']);
    if (key.status !== 0) throw new Error(`xdotool: ${key.stderr}`);
    const driver = await session.in('island');
    const arrived = await waitFor('island-ask in the island', () =>
      driver.executeScript('return window.__arrivals.length > arguments[0] ? window.__arrivals[arguments[0]] : null', i),
    );
    latencies.push(arrived - pressed);
  }
  latencies.sort((a, b) => a - b);
  const median = percentile(latencies, 50);
  console.log(`Ctrl+Alt+Space to island-ask in the island's page, ${presses} presses from a hidden island:`);
  console.log(`  median ${median.toFixed(1)} ms, p90 ${percentile(latencies, 90).toFixed(1)} ms, ` +
    `max ${latencies[latencies.length - 1].toFixed(1)} ms (target: under 100 ms)`);
} finally {
  await session.stop();
}

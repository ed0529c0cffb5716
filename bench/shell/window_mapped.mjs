// Benchmark of the desktop program (not a test): the time from exec to the main window mapped,
// beside the smallest WebKitGTK window (bench/shell/minimal_page.cpp), both started by the same
// stopwatch (bench/shell/window_mapped.cpp) on the same cores, alternating, in one X session.
//
// The program's state measured: a returning user's start. Its HOME has settings stored beforehand
// (set-up done, so no wizard; a model server address nobody answers on) and has been started
// once before the rounds, so the data folder, the database and the web view's storage exist.
// Each side is started once unmeasured to warm the page cache.
//   NORVALA_BENCH_CPUS=6,7 NORVALA_BENCH_ROUNDS=15 bench/shell/run.sh window_mapped
import { spawnSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { newHome, prepareSettings, program, sessionEnv } from '../../tests/e2e/lib/session.js';

const benchFolder = resolve(dirname(program), '../../bench');
const minimalPage = process.env.NORVALA_MINIMAL_PAGE ?? resolve(benchFolder, 'bench_minimal_page');
const stopwatch = resolve(benchFolder, 'bench_window_mapped');
const cpus = process.env.NORVALA_BENCH_CPUS ?? '6,7';
const rounds = Number(process.env.NORVALA_BENCH_ROUNDS ?? 15);
const target = 1.2;

const home = newHome();
prepareSettings(home, { language: 'en', setup_done: true, ollama_url: 'http://127.0.0.1:9' });
// Both sides draw the same way: the program sets this for itself, the minimal window does not.
const env = { ...sessionEnv(home), WEBKIT_DISABLE_DMABUF_RENDERER: '1' };

function timeToMap(command) {
  const run = spawnSync(stopwatch, [cpus, command], { env, encoding: 'utf8', timeout: 300000 });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`${command}: ${run.stderr}`);
  return JSON.parse(run.stdout.trim().split('\n').at(-1)).ms;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

timeToMap(program);
timeToMap(minimalPage);
const ours = [];
const minimal = [];
for (let round = 0; round < rounds; round += 1) {
  // Alternating which side goes first keeps a slow drift of the machine off one side.
  const order = round % 2 === 0 ? ['program', 'minimal'] : ['minimal', 'program'];
  for (const side of order) {
    if (side === 'program') ours.push(timeToMap(program));
    else minimal.push(timeToMap(minimalPage));
  }
  console.log(
    `round ${round + 1}: program ${ours.at(-1).toFixed(1)} ms, minimal window ${minimal.at(-1).toFixed(1)} ms, ` +
      `ratio ${(ours.at(-1) / minimal.at(-1)).toFixed(2)}`,
  );
}
const pairRatios = ours.map((ms, i) => ms / minimal[i]);
console.log(`exec to main window mapped (cores ${cpus}, ${rounds} rounds, a returning user's start):`);
console.log(`  program: median ${median(ours).toFixed(1)} ms; minimal WebKitGTK window: median ${median(minimal).toFixed(1)} ms`);
console.log(
  `  ratio of the medians ${(median(ours) / median(minimal)).toFixed(2)}×, median of the pair ratios ` +
    `${median(pairRatios).toFixed(2)}× (min ${Math.min(...pairRatios).toFixed(2)}, max ${Math.max(...pairRatios).toFixed(2)}; target: within ${target}×)`,
);

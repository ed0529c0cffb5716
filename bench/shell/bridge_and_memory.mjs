// Benchmark of the desktop program (not a test): round trips of `invoke` from a page, beside the
// smallest WebKitGTK page that answers through the script message's reply (bench/shell/
// minimal_page.cpp, built beside the program: build/<folder>/bench/bench_minimal_page), and the
// memory of the program's process tree (PSS) once its three windows have loaded.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { program, Session, sleep } from '../../tests/e2e/lib/session.js';
import { processTree } from './process_tree.mjs';

const minimalPage = process.env.NORVALA_MINIMAL_PAGE ?? resolve(dirname(program), '../../bench/bench_minimal_page');

/** Round trips per second of the minimal page: sequential, and 50 in flight. */
function minimalPageRates() {
  const run = spawnSync(minimalPage, [], { encoding: 'utf8', timeout: 120000 });
  if (run.error) throw run.error;
  const line = run.stdout.trim().split('\n').at(-1);
  if (run.status !== 0 || !line) throw new Error(`the minimal page failed: ${run.stderr}`);
  return JSON.parse(line);
}

function pssKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
}

function command(pid) {
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

const session = await Session.start();
try {
  await session.driver.manage().setTimeouts({ script: 120000 });
  // Let the pages settle before measuring memory.
  await sleep(3000);
  const tree = processTree(session.pid);
  let total = 0;
  console.log('PSS after start, three windows loaded:');
  for (const pid of tree) {
    const kib = pssKiB(pid);
    total += kib;
    console.log(`  ${command(pid).padEnd(24)} ${(kib / 1024).toFixed(1)} MiB`);
  }
  console.log(`  ${'total'.padEnd(24)} ${(total / 1024).toFixed(1)} MiB`);

  // A command that touches nothing (the bridge's own cost) and one that reads the database.
  const commands = [
    ['cancel_task', { key: 'bench' }],
    ['get_settings', {}],
  ];
  // The first calls compile the page's and the bridge's code; the minimal page warms up the same way.
  await session.run('main', `for (let i = 0; i < 300; i++) await norvala.invoke('cancel_task', { key: 'bench' });`);
  const rates = new Map();
  for (const [command, commandArgs] of commands) {
    for (const [label, inFlight] of [['sequential', 1], ['50 in flight', 50]]) {
      const result = await session.run(
        'main',
        `
        const calls = 3000;
        const started = performance.now();
        for (let done = 0; done < calls; done += args.inFlight) {
          await Promise.all(Array.from({ length: args.inFlight }, () => norvala.invoke(args.command, args.commandArgs)));
        }
        return calls / ((performance.now() - started) / 1000);`,
        { inFlight, command, commandArgs },
      );
      console.log(`invoke round trips (${command}), ${label}: ${Math.round(result.ok)} per second`);
      rates.set(`${command} ${label}`, result.ok);
    }
  }
  const minimal = minimalPageRates();
  for (const [label, rate] of [['sequential', minimal.sequential], ['50 in flight', minimal.parallel]]) {
    const ours = rates.get(`cancel_task ${label}`);
    console.log(
      `minimal WebKitGTK page answering through the message reply, ${label}: ${Math.round(rate)} per second; ` +
        `the bridge (cancel_task) takes ${(rate / ours).toFixed(2)}× its time per round trip (target: within 1.3×)`,
    );
  }
} finally {
  await session.stop();
}

// Benchmark of the desktop program (not a test): round trips of `invoke` from a page, and the
// memory of the program's process tree (PSS) once its three windows have loaded.
import { readFileSync, readdirSync } from 'node:fs';
import { Session, sleep } from '../../tests/e2e/lib/session.js';

function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  return byParent;
}

function processTree(root) {
  const byParent = children();
  const tree = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    tree.push(pid);
    todo.push(...(byParent.get(pid) ?? []));
  }
  return tree;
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
    }
  }
} finally {
  await session.stop();
}

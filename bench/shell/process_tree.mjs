// The program's processes as /proc shows them: its tree, and the processor time each has used.
import { readFileSync, readdirSync } from 'node:fs';

export const TICKS_PER_SECOND = 100;

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

/** The process and all its descendants, by process id. */
export function processTree(root) {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const parent = Number(statFields(name)[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  const tree = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    tree.push(pid);
    todo.push(...(byParent.get(pid) ?? []));
  }
  return tree;
}

/** User and system ticks of each process of the tree, by process id. */
export function cpuTicks(root) {
  const ticks = new Map();
  for (const pid of processTree(root)) {
    try {
      const fields = statFields(pid);
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      ticks.set(pid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while we looked.
    }
  }
  return ticks;
}

/** Percent of one core each process of the tree used between two readings of `cpuTicks`. */
export function coreShare(before, after, seconds) {
  const load = new Map();
  for (const [pid, { name, ticks }] of after) {
    const spent = ticks - (before.get(pid)?.ticks ?? 0);
    load.set(`${name} (${pid})`, (spent / TICKS_PER_SECOND / seconds) * 100);
  }
  return load;
}

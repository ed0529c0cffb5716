// The island may not save files: no module its page loads may name the save command.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

function resolveImport(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, base + '.ts', base + '.tsx', resolve(base, 'index.ts'), resolve(base, 'index.tsx')]) {
    if (existsSync(candidate) && /\.tsx?$/.test(candidate)) return candidate;
  }
  return null;
}

function reachable(entry: string): Set<string> {
  const seen = new Set<string>();
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/(?:import|export)[^'"]*?from\s+'(\.[^']+)'|import\(\s*'(\.[^']+)'\s*\)/g)) {
      const target = resolveImport(file, match[1] ?? match[2]);
      if (target) queue.push(target);
    }
  }
  return seen;
}

it('nothing the island page loads names cmd_save_text, and the chat renderer does', () => {
  const island = [...reachable(resolve(SRC, 'windows', 'island.tsx'))];
  expect(island.filter((file) => readFileSync(file, 'utf8').includes("'cmd_save_text'"))).toEqual([]);
  const chat = [...reachable(resolve(SRC, 'screens', 'chat', 'ChatScreen.tsx'))];
  expect(chat.some((file) => readFileSync(file, 'utf8').includes("'cmd_save_text'"))).toBe(true);
});

// Every text the pages show has one home: shared words in the dictionary, a screen's own texts in
// its `texts.ts` read through `textTable`. A text written inline at the place that shows it would
// escape both, so screen code may not pick among three languages itself.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { expect, it } from 'vitest';

const SRC = join(import.meta.dirname, '..');

// The model catalogue's descriptions stay triples in its rows: the branded model's instructions
// take the Russian one whatever the interface language, so they are data as well as texts. The
// cards that show them pick the language where they read them: the calls each file makes, at most.
const TableReaders: Record<string, number> = {
  'screens/models/EngineCard.tsx': 1,
  'screens/models/FamilyCard.tsx': 1,
};

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

it('screen code picks no text among the languages itself', () => {
  const found: Record<string, number> = {};
  for (const file of sourceFiles(SRC)) {
    const name = relative(SRC, file).split('\\').join('/');
    if (name.startsWith('i18n/') || name.endsWith('/texts.ts')) continue;
    const calls = readFileSync(file, 'utf8').match(/\bpickText\(/g)?.length ?? 0;
    if (calls > (TableReaders[name] ?? 0)) found[name] = calls;
  }
  expect(found, 'move these texts into the screen\'s texts.ts').toEqual({});
});

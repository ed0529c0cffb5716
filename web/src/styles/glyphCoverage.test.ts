import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { covers, installedCoverage, namedFamilies, parseCharset, textsOf, undrawable } from './glyphCoverage';

const SRC = join(import.meta.dirname, '..');

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe('the glyph check', () => {
  it('reads the families of the stylesheet stacks, without the generic names', () => {
    const css = `:root { --font: system-ui, Cantarell, 'Noto Sans', sans-serif; --mono: ui-monospace, "DejaVu Sans Mono", monospace; }`;
    expect(namedFamilies(css)).toEqual(['Cantarell', 'Noto Sans', 'DejaVu Sans Mono']);
  });

  it('finds literal and JSX texts, not comments, expressions or imports', () => {
    const source = `import x from './⧉';\n// ＋ in a comment\nconst a = '⧉ Копировать';\nconst r = /＋/;\nexport const b = <p title={\`＋\${a}\`}>Файлы ✓</p>;`;
    expect(textsOf('a.tsx', source)).toEqual(['⧉ Копировать', '＋', 'Файлы ✓']);
  });

  it('names each missing character once', () => {
    const ranges = parseCharset('20-7e 400-44f');
    expect(covers(ranges, 0x41)).toBe(true);
    expect([...undrawable(['⧉ Копировать', '＋ Новый', '⧉'], ranges).keys()]).toEqual(['⧉', '＋']);
    expect(undrawable(['строка\nдве'], ranges).size).toBe(0);
  });

  it('every text of the pages is drawn by the installed fonts the stylesheet names', () => {
    const css = readFileSync(join(SRC, 'styles', 'app.css'), 'utf8');
    const families = namedFamilies(css);
    const ranges = families.flatMap(installedCoverage);
    expect(ranges.length, `none of ${families.join(', ')} is installed`).toBeGreaterThan(0);
    const problems: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const missing = undrawable(textsOf(file, readFileSync(file, 'utf8')), ranges);
      for (const [character, text] of missing) {
        problems.push(`${relative(SRC, file)}: U+${character.codePointAt(0)!.toString(16).toUpperCase()} "${character}" in "${text}"`);
      }
    }
    const cssTexts = [...css.matchAll(/content:\s*'([^']*)'/g)].map((match) => match[1]);
    for (const [character] of undrawable(cssTexts, ranges)) problems.push(`styles/app.css: "${character}"`);
    expect(problems).toEqual([]);
    // Parsing every source file takes a while on a loaded machine.
  }, 120_000);
});

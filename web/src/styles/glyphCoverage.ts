// Which characters the fonts the pages name can draw. WebKitGTK shows a box for a character none of
// them holds (the system's fallback font may have none either), so the page texts keep to these.
import { execFileSync } from 'node:child_process';
import ts from 'typescript';

const GENERIC = new Set(['system-ui', 'ui-monospace', 'ui-sans-serif', 'sans-serif', 'serif', 'monospace', 'cursive', 'fantasy']);

/** The family names of every `--font` and `--mono` stack the stylesheet declares. */
export function namedFamilies(css: string): string[] {
  const families = new Set<string>();
  for (const match of css.matchAll(/--(?:font|mono)\s*:\s*([^;]+);/g)) {
    for (const part of match[1].split(',')) {
      const name = part.trim().replace(/^['"]|['"]$/g, '');
      if (name !== '' && !GENERIC.has(name)) families.add(name);
    }
  }
  return [...families];
}

/** Code point ranges in fontconfig's charset form ("20-7e a0 …", hexadecimal). */
export function parseCharset(text: string): [number, number][] {
  return text
    .split(/\s+/)
    .filter((part) => part !== '')
    .map((part) => {
      const [from, to] = part.split('-').map((hex) => parseInt(hex, 16));
      return [from, to ?? from];
    });
}

/** The ranges of the installed fonts of `family`, through fontconfig; none when it is not installed. */
export function installedCoverage(family: string): [number, number][] {
  const listed = execFileSync('fc-list', ['--format', '%{charset}\n', `:family=${family}`], { encoding: 'utf8' });
  return listed.split('\n').flatMap(parseCharset);
}

export function covers(ranges: readonly [number, number][], codePoint: number): boolean {
  return ranges.some(([from, to]) => codePoint >= from && codePoint <= to);
}

/** The texts a source file can show: string and template literal parts and JSX text; not comments,
 * not regular expressions, not import paths. */
export function textsOf(fileName: string, source: string): string[] {
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, false, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const texts: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return;
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isJsxText(node)) texts.push(node.text);
    else if ((ts.isTemplateHead(node) || ts.isTemplateMiddle(node) || ts.isTemplateTail(node)) && node.text !== '') texts.push(node.text);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return texts;
}

/** The characters of `texts` no range holds, each once, with the text it was found in. */
export function undrawable(texts: readonly string[], ranges: readonly [number, number][]): Map<string, string> {
  const missing = new Map<string, string>();
  for (const text of texts) {
    for (const character of text) {
      const codePoint = character.codePointAt(0)!;
      // Line breaks, tabs and the joiners and selectors that draw nothing themselves.
      if (codePoint < 0x20 || codePoint === 0x200d || (codePoint >= 0xfe00 && codePoint <= 0xfe0f)) continue;
      if (!covers(ranges, codePoint) && !missing.has(character)) missing.set(character, text.slice(0, 60));
    }
  }
  return missing;
}

// Colouring of a unified diff, line by line. The file header lines ("+++", "---") stay plain.
export type DiffLineClass = 'add' | 'del' | 'hunk' | undefined;

export function diffLineClass(line: string): DiffLineClass {
  if (line.startsWith('+') && !line.startsWith('+++')) return 'add';
  if (line.startsWith('-') && !line.startsWith('---')) return 'del';
  if (line.startsWith('@@')) return 'hunk';
  return undefined;
}

// The workspace's decisions that need no screen: the build guess, version names, terminal text,
// the shell lines it runs and the paths it compares.
import type { ProjectEntry, RunResult } from '../../api/code';

const BuildRules: { names: string[]; command: string }[] = [
  { names: ['package.json'], command: 'npm install && npm run build' },
  { names: ['cargo.toml'], command: 'cargo build' },
  { names: ['build.gradle', 'build.gradle.kts'], command: './gradlew build' },
  { names: ['pom.xml'], command: 'mvn package' },
  { names: ['main.py'], command: 'python3 main.py' },
];

function lowerNames(entries: readonly ProjectEntry[]): Set<string> {
  return new Set(entries.map((entry) => entry.name.toLowerCase()));
}

/** The build or run command the folder's top level suggests, or null. */
export function buildCommandGuess(entries: readonly ProjectEntry[]): string | null {
  const names = lowerNames(entries);
  return BuildRules.find((rule) => rule.names.some((name) => names.has(name)))?.command ?? null;
}

export function hasEntry(entries: readonly ProjectEntry[], name: string): boolean {
  return entries.some((entry) => entry.name === name);
}

// A version is named by the local time of its save, with a counter when two saves share a
// millisecond.
const VERSION_NAME = /^(\d{4}-\d{2}-\d{2})_(\d{2})-(\d{2})-(\d{2}\.\d{3})(-\d+)?$/;

/** A version name as a reader expects a time; any other form is shown unchanged. */
export function versionLabel(name: string): string {
  const match = VERSION_NAME.exec(name);
  if (!match) return name;
  const [, date, hours, minutes, seconds, counter] = match;
  return `${date} ${hours}:${minutes}:${seconds}${counter ?? ''}`;
}

/** The terminal text once a command has started. */
export function withCommand(text: string, command: string): string {
  return `${text}\n> ${command}\n`;
}

/** The terminal text once the command has finished. */
export function withResult(text: string, result: RunResult): string {
  const stderr = result.stderr ? `\n${result.stderr}` : '';
  return `${text}${result.stdout ?? ''}${stderr}\n[код выхода ${result.code ?? '?'}]\n`;
}

/** The terminal text once the command could not run. */
export function withError(text: string, error: string): string {
  return `${text}${error}\n`;
}

/** The user's text as one bash word that bash takes literally. */
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

/** The terminal line that commits everything; a folder without a repository gets one first. */
export function commitLine(message: string, entries: readonly ProjectEntry[]): string {
  const init = hasEntry(entries, '.git') ? '' : 'git init && ';
  return `${init}git add -A && git commit -m ${shellQuote(message)}`;
}

export function mkdirLine(path: string): string {
  return `mkdir -p -- ${shellQuote(path)}`;
}

/** A project path in the tree's form: "/" between parts, no "./" in front, no empty parts. */
export function normalizeProjectPath(path: string): string {
  let normal = path.replaceAll('\\', '/').replace(/\/{2,}/g, '/');
  while (normal.startsWith('./')) normal = normal.slice(2);
  return normal;
}

/** The last part of a folder path, whichever separator it uses. */
export function folderName(path: string): string {
  const parts = path.split(/[/\\]/).filter((part) => part !== '');
  return parts.at(-1) ?? '';
}

/** The last part of a project path, as a tab shows it. */
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The folder's index.html, with a time so that the frame loads it afresh. */
export function previewTarget(root: string): string {
  return `${root.replace(/\/+$/, '')}/index.html`;
}

export function withFreshTime(address: string, now: number): string {
  const question = address.indexOf('?');
  return `${question < 0 ? address : address.slice(0, question)}?t=${now}`;
}

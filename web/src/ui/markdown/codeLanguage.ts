// What a code block's bar and save button say about the fence it came from.

/** File extensions of the save button by fence language. */
export const CodeExtensions: Readonly<Record<string, string>> = {
  python: 'py',
  javascript: 'js',
  typescript: 'ts',
  tsx: 'tsx',
  jsx: 'jsx',
  rust: 'rs',
  csharp: 'cs',
  cpp: 'cpp',
  batch: 'bat',
  java: 'java',
  go: 'go',
  html: 'html',
  css: 'css',
  json: 'json',
  bash: 'sh',
  shell: 'sh',
  c: 'c',
  powershell: 'ps1',
  sql: 'sql',
  yaml: 'yml',
  markdown: 'md',
  php: 'php',
  kotlin: 'kt',
  swift: 'swift',
  lua: 'lua',
};

/** The language a class list names as "language-<name>", or null. */
export function fenceLanguage(className: string | readonly string[] | null | undefined): string | null {
  const classes = Array.isArray(className) ? className : String(className ?? '').split(/\s+/);
  for (const name of classes) {
    const match = /^language-([A-Za-z0-9_+-]+)$/.exec(name);
    if (match) return match[1];
  }
  return null;
}

export function codeBarLabel(language: string | null): string {
  return language ?? 'code';
}

export function codeFileName(language: string | null): string {
  return 'code.' + (language ? (CodeExtensions[language] ?? language) : 'txt');
}

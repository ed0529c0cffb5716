// Which language the editor highlights, from the file name's last extension.

export type EditorMode =
  | 'jsx'
  | 'typescript'
  | 'tsx'
  | 'python'
  | 'html'
  | 'css'
  | 'json'
  | 'rust'
  | 'java'
  | 'cpp'
  | 'markdown';

const ModesByExtension: Record<string, EditorMode> = {
  js: 'jsx',
  mjs: 'jsx',
  cjs: 'jsx',
  jsx: 'jsx',
  ts: 'typescript',
  tsx: 'tsx',
  py: 'python',
  html: 'html',
  htm: 'html',
  vue: 'html',
  svelte: 'html',
  css: 'css',
  scss: 'css',
  json: 'json',
  mcmeta: 'json',
  rs: 'rust',
  java: 'java',
  kt: 'java',
  gradle: 'java',
  c: 'cpp',
  h: 'cpp',
  cpp: 'cpp',
  hpp: 'cpp',
  cc: 'cpp',
  cs: 'cpp',
  md: 'markdown',
};

/** The mode of a file path, or null for a plain text. */
export function editorModeFor(path: string): EditorMode | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  const extension = name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(ModesByExtension, extension) ? ModesByExtension[extension] : null;
}

// The editor's language support, each loaded when a file first needs it: together they would
// double the workspace's chunk.
import type { Extension } from '@codemirror/state';
import type { EditorMode } from './editorModes';

export async function loadLanguage(mode: EditorMode | null): Promise<Extension> {
  switch (mode) {
    case 'jsx':
      return (await import('@codemirror/lang-javascript')).javascript({ jsx: true });
    case 'typescript':
      return (await import('@codemirror/lang-javascript')).javascript({ typescript: true });
    case 'tsx':
      return (await import('@codemirror/lang-javascript')).javascript({ jsx: true, typescript: true });
    case 'python':
      return (await import('@codemirror/lang-python')).python();
    case 'html':
      return (await import('@codemirror/lang-html')).html();
    case 'css':
      return (await import('@codemirror/lang-css')).css();
    case 'json':
      return (await import('@codemirror/lang-json')).json();
    case 'rust':
      return (await import('@codemirror/lang-rust')).rust();
    case 'java':
      return (await import('@codemirror/lang-java')).java();
    case 'cpp':
      return (await import('@codemirror/lang-cpp')).cpp();
    case 'markdown':
      return (await import('@codemirror/lang-markdown')).markdown();
    case null:
      return [];
  }
}

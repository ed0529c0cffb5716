// The editor of the current file: CodeMirror with its standard set, a dark theme, the file's
// language and Mod-s for Save.
import { cpp } from '@codemirror/lang-cpp';
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { java } from '@codemirror/lang-java';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { markdown } from '@codemirror/lang-markdown';
import { python } from '@codemirror/lang-python';
import { rust } from '@codemirror/lang-rust';
import { EditorState, Prec, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, keymap } from '@codemirror/view';
import { basicSetup } from 'codemirror';
import { useEffect, useRef } from 'react';
import { editorModeFor, type EditorMode } from './editorModes';

function languageOf(mode: EditorMode | null): Extension {
  switch (mode) {
    case 'jsx':
      return javascript({ jsx: true });
    case 'typescript':
      return javascript({ typescript: true });
    case 'tsx':
      return javascript({ jsx: true, typescript: true });
    case 'python':
      return python();
    case 'html':
      return html();
    case 'css':
      return css();
    case 'json':
      return json();
    case 'rust':
      return rust();
    case 'java':
      return java();
    case 'cpp':
      return cpp();
    case 'markdown':
      return markdown();
    case null:
      return [];
  }
}

const sizing = EditorView.theme({
  '&': { height: '100%', fontSize: '13.5px' },
  '.cm-scroller': { fontFamily: 'var(--mono)' },
});

export interface CodeEditorProps {
  path: string;
  /** The text the editor starts from. */
  text: string;
  /** A change rebuilds the editor with `text`, as a change of `path` does. */
  revision: number;
  onChange: (text: string) => void;
  onSave: () => void;
}

export function CodeEditor(props: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  // The newest props, read by the editor's callbacks, which live as long as the editor.
  const latest = useRef(props);
  latest.current = props;

  const { path, revision } = props;
  useEffect(() => {
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: latest.current.text,
        extensions: [
          basicSetup,
          oneDark,
          sizing,
          languageOf(editorModeFor(path)),
          Prec.highest(
            keymap.of([
              {
                key: 'Mod-s',
                preventDefault: true,
                run: () => {
                  latest.current.onSave();
                  return true;
                },
              },
            ]),
          ),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc.toString());
          }),
        ],
      }),
    });
    return () => view.destroy();
  }, [path, revision]);

  return <div className="code-editor" ref={host} />;
}

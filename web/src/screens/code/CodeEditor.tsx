// The editor of the current file: CodeMirror with its standard set, a dark theme, the file's
// language (once it has loaded) and Mod-s for Save.
import { Compartment, EditorState, Prec, type Text } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, keymap } from '@codemirror/view';
import { basicSetup } from 'codemirror';
import { useEffect, useRef } from 'react';
import { loadLanguage } from './editorLanguages';
import { editorModeFor } from './editorModes';

const sizing = EditorView.theme({
  '&': { height: '100%', fontSize: '13.5px' },
  '.cm-scroller': { fontFamily: 'var(--mono)' },
});

export interface CodeEditorProps {
  path: string;
  /** The text the editor starts from. */
  text: Text;
  /** A change rebuilds the editor with `text`, as a change of `path` does. */
  revision: number;
  onChange: (text: Text) => void;
  onSave: () => void;
}

export function CodeEditor(props: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  // The newest props, read by the editor's callbacks, which live as long as the editor.
  const latest = useRef(props);
  latest.current = props;

  const { path, revision } = props;
  useEffect(() => {
    const language = new Compartment();
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: latest.current.text,
        extensions: [
          basicSetup,
          oneDark,
          sizing,
          language.of([]),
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
            if (update.docChanged) latest.current.onChange(update.state.doc);
          }),
        ],
      }),
    });
    let live = true;
    loadLanguage(editorModeFor(path)).then(
      (support) => live && view.dispatch({ effects: language.reconfigure(support) }),
      // Without its language the file is still edited, as plain text.
      (reason) => console.warn('editor language:', reason),
    );
    return () => {
      live = false;
      view.destroy();
    };
  }, [path, revision]);

  return <div className="code-editor" ref={host} />;
}

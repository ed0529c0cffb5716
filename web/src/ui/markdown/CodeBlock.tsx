// The frame of a code block: the fence's language, Copy and, where the window may write files,
// Save.
import { useRef, type ReactNode } from 'react';
import { lookupText } from '../../i18n';
import { CopyButton } from '../CopyButton';
import { codeBarLabel, codeFileName } from './codeLanguage';

/** Saves a block's text; the renderer's caller decides where and how. */
export type SaveCode = (fileName: string, code: string) => void;

export function CodeBlock(props: { language: string | null; onSave?: SaveCode; children: ReactNode }) {
  const pre = useRef<HTMLPreElement>(null);
  const text = () => pre.current?.textContent ?? '';

  return (
    <div className="codeblock">
      <div className="bar">
        <span className="language">{codeBarLabel(props.language)}</span>
        <span className="grow" />
        {props.onSave && (
          <button className="btn small" onClick={() => props.onSave?.(codeFileName(props.language), text())}>
            {lookupText('save')}
          </button>
        )}
        <CopyButton className="btn small copy" text={text} />
      </div>
      <pre ref={pre}>{props.children}</pre>
    </div>
  );
}

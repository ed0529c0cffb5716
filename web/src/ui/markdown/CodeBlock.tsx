// The frame of a code block: the fence's language, Copy and, where the window may write files,
// Save.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { lookupText } from '../../i18n';
import { codeBarLabel, codeFileName } from './codeLanguage';

/** Saves a block's text; the renderer's caller decides where and how. */
export type SaveCode = (fileName: string, code: string) => void;

const COPIED_MS = 1500;

export function CodeBlock(props: { language: string | null; onSave?: SaveCode; children: ReactNode }) {
  const pre = useRef<HTMLPreElement>(null);
  const [copied, setCopied] = useState(false);
  const text = () => pre.current?.textContent ?? '';

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard.writeText(text()).then(
      () => setCopied(true),
      () => {},
    );
  };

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
        <button className="btn small copy" onClick={copy}>
          {copied ? '✓ ' + lookupText('copied') : '⧉ ' + lookupText('copy')}
        </button>
      </div>
      <pre ref={pre}>{props.children}</pre>
    </div>
  );
}

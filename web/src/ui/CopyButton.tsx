// Copies a text and says so for a moment; a failed copy says nothing more than before it.
import { Check, Copy } from 'lucide-react';
import { useEffect, useState } from 'react';
import { lookupText } from '../i18n';

const COPIED_MS = 1500;

export function CopyButton(props: { text: () => string; className?: string; labelled?: boolean; iconSize?: number }) {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard.writeText(props.text()).then(
      () => setCopied(true),
      () => {},
    );
  };
  const size = props.iconSize ?? 14;
  const label = lookupText(copied ? 'copied' : 'copy');
  return (
    <button
      className={(props.className ?? 'btn small') + (copied ? ' copied' : '')}
      title={label}
      aria-label={props.labelled === false ? label : undefined}
      onClick={copy}
    >
      {copied ? <Check size={size} aria-hidden="true" /> : <Copy size={size} aria-hidden="true" />}
      {props.labelled !== false && <span>{label}</span>}
      {props.labelled === false && copied && <span className="copied-note" role="status">{label}</span>}
    </button>
  );
}

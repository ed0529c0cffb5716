// A number input that keeps the typed text: the engine's own number input forgets a lone "-" and
// the field was rewritten from the value on every key, so "-5" came out as "05".
import { useEffect, useRef, useState } from 'react';
import { settledNumber } from './numberDraft';

export function NumberField(props: {
  value: number;
  onChange: (value: number) => void;
  className?: string;
  min?: number;
  max?: number;
  integer?: boolean;
  /** The value an emptied field stands for; without it an emptied field goes back to the value. */
  empty?: number;
}) {
  const [text, setText] = useState(String(props.value));
  const editing = useRef(false);
  const bounds = { min: props.min, max: props.max, integer: props.integer ?? true, empty: props.empty };

  useEffect(() => {
    if (!editing.current) setText(String(props.value));
  }, [props.value]);

  return (
    <input
      className={props.className}
      type="text"
      inputMode={bounds.integer ? 'numeric' : 'decimal'}
      value={text}
      onFocus={() => (editing.current = true)}
      onChange={(event) => {
        setText(event.target.value);
        const value = settledNumber(event.target.value, bounds);
        if (value !== null && value !== props.value) props.onChange(value);
      }}
      onBlur={() => {
        editing.current = false;
        setText(String(settledNumber(text, bounds) ?? props.value));
      }}
    />
  );
}

// The terminal under the editor: what ran and what it printed, and a line for the next command.
import { Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { codeText } from './texts';

export interface TerminalPanelProps {
  text: string;
  running: boolean;
  onRun: (command: string) => void;
  onClear: () => void;
}

export function TerminalPanel(props: TerminalPanelProps) {
  const [input, setInput] = useState('');
  const output = useRef<HTMLPreElement>(null);
  const shown = props.text.trim();

  useEffect(() => {
    output.current?.scrollTo(0, output.current.scrollHeight);
  }, [props.text]);

  const runInput = () => {
    if (props.running) return;
    props.onRun(input);
    setInput('');
  };

  return (
    <div className="code-terminal">
      <pre className={shown ? 'code-terminal-out' : 'code-terminal-out placeholder'} ref={output}>
        {shown || codeText('terminalEmpty')}
      </pre>
      <div className="code-terminal-input">
        <span>&gt;</span>
        <input
          value={input}
          placeholder={codeText('terminalInput')}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) runInput();
          }}
        />
        <button className="icon-btn run" title={codeText('run')} disabled={props.running} onClick={runInput}>
          <Play size={14} />
        </button>
        <button className="btn small" onClick={props.onClear}>
          {codeText('clear')}
        </button>
      </div>
    </div>
  );
}

// One chip per tool call of an answer, live or stored.
import type { LiveTool } from '../../stores/stream';
import { SpriteIcon } from '../../ui/SpriteIcon';

export interface ToolEntry {
  name: string;
  args: unknown;
  result?: string;
  status?: LiveTool['status'];
  ok?: boolean;
}

const ARGS_CHARS = 80;

function StatusIcon({ tool }: { tool: ToolEntry }) {
  if (tool.status === 'running') return <SpriteIcon name="loader-circle" size={12} className="spin" />;
  if (tool.status === 'error' || tool.ok === false) return <SpriteIcon name="circle-x" size={12} className="bad" />;
  return <SpriteIcon name="check" size={12} />;
}

export function ToolChips(props: { tools: readonly ToolEntry[] }) {
  return (
    <div>
      {props.tools.map((tool, index) => (
        <details className="tool-chip" key={index}>
          <summary>
            <StatusIcon tool={tool} /> <b>{tool.name}</b> {(JSON.stringify(tool.args) ?? '').slice(0, ARGS_CHARS)}
          </summary>
          {tool.result ? <pre>{tool.result}</pre> : null}
        </details>
      ))}
    </div>
  );
}

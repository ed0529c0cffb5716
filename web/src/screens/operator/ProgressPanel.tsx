// The running (or last) run: the plan with its step marks, and the thoughts and actions in order.
import { Check, Circle, CircleCheck, CircleX, LoaderCircle, SkipForward, X } from 'lucide-react';
import { formatArgs, type ActionEntry } from './operatorLogic';
import { operatorText } from './texts';

function MarkIcon(props: { mark: string | undefined }) {
  if (props.mark === 'done') return <CircleCheck size={16} color="var(--ok)" />;
  if (props.mark === 'failed') return <CircleX size={16} color="var(--bad)" />;
  if (props.mark === 'skipped') return <SkipForward size={16} />;
  return <Circle size={16} color="var(--muted)" />;
}

function ActionIcon(props: { entry: Extract<ActionEntry, { kind: 'action' }> }) {
  if (props.entry.result === undefined) return <LoaderCircle size={13} className="spin" />;
  return props.entry.ok ? <Check size={13} color="var(--ok)" /> : <X size={13} color="var(--bad)" />;
}

export function ProgressPanel(props: { plan: string[]; marks: Record<number, string>; actions: ActionEntry[] }) {
  return (
    <div
      className="operator-progress"
      style={{ display: 'grid', gridTemplateColumns: 'minmax(240px, 1fr) minmax(300px, 2fr)', gap: 10, marginTop: 14 }}
    >
      <div className="card operator-plan">
        <h2 style={{ marginTop: 0 }}>{operatorText('plan')}</h2>
        {props.plan.length === 0
          ? '…'
          : props.plan.map((step, index) => (
              <div key={index} className="row plan-step" data-mark={props.marks[index] ?? ''} style={{ flexWrap: 'nowrap' }}>
                <MarkIcon mark={props.marks[index]} />
                <span>{step}</span>
              </div>
            ))}
      </div>
      <div className="card operator-actions" style={{ maxHeight: 420, overflowY: 'auto' }}>
        <h2 style={{ marginTop: 0 }}>{operatorText('actions')}</h2>
        {props.actions.map((entry, index) =>
          entry.kind === 'thought' ? (
            <p key={index} className="sub operator-thought" style={{ whiteSpace: 'pre-wrap', margin: '6px 0' }}>
              {entry.thought}
            </p>
          ) : (
            <details key={index} className="tool-chip operator-action">
              <summary>
                <ActionIcon entry={entry} /> <b>{entry.name}</b> <span className="sub">{formatArgs(entry.args)}</span>
              </summary>
              {entry.result ? <pre>{entry.result}</pre> : null}
            </details>
          ),
        )}
      </div>
    </div>
  );
}

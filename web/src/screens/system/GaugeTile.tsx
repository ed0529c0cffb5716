import { Sparkline } from './Sparkline';

export function GaugeTile(props: { label: string; value: number | null; text: string; history: readonly number[]; note?: string }) {
  const { label, value, text, history, note } = props;
  return (
    <div className="card gauge" data-gauge={label}>
      <div className="label">{label}</div>
      <b className="gauge-text">{value === null ? '—' : text}</b>
      <div className="progress">
        <div style={{ width: `${value === null ? 0 : Math.min(100, Math.max(0, value))}%` }} />
      </div>
      <Sparkline values={history} />
      {note ? <div className="req gauge-note">{note}</div> : null}
    </div>
  );
}

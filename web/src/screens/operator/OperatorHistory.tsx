// Past runs, newest first; one of them may be open with its recorded steps.
import { Check, RotateCw, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { operatorClearHistory, operatorSteps } from '../../api/operator';
import type { OperatorRun, OperatorStep } from '../../api/types';
import { ignore } from '../../bridge';
import { formatDateTime, lookupText } from '../../i18n';
import { askConfirm } from '../../windows/main/dialogStore';
import { formatArgs, statusBadgeClass } from './operatorLogic';
import { operatorText } from './texts';

export function OperatorHistory(props: { runs: OperatorRun[]; reload: () => void; onRepeat: (task: string) => void }) {
  const [openRun, setOpenRun] = useState<number | null>(null);
  const [steps, setSteps] = useState<OperatorStep[]>([]);
  // A late answer for a run that is no longer open must not fill the open one.
  const opening = useRef<number | null>(null);

  const toggle = (id: number) => {
    if (openRun === id) {
      opening.current = null;
      setOpenRun(null);
      setSteps([]);
      return;
    }
    opening.current = id;
    setOpenRun(id);
    setSteps([]);
    operatorSteps(id).then((loaded) => {
      if (opening.current === id) setSteps(loaded);
    }, ignore);
  };

  const clear = async () => {
    if (!(await askConfirm(operatorText('clearConfirm'), '', true))) return;
    operatorClearHistory().then(props.reload, ignore);
  };

  return (
    <div className="operator-history" style={{ marginTop: 14 }}>
      <div className="row">
        <h2 className="grow">{operatorText('history')}</h2>
        {props.runs.length > 0 && (
          <button className="btn small danger clear-history" onClick={clear}>
            {lookupText('delete')}
          </button>
        )}
      </div>
      {props.runs.length === 0 && <div className="sub">{operatorText('emptyHistory')}</div>}
      {props.runs.map((run) => (
        <div key={run.id} className="card operator-run" style={{ marginBottom: 6 }}>
          <div className="row run-head" style={{ cursor: 'pointer', flexWrap: 'nowrap' }} onClick={() => toggle(run.id)}>
            <span className={statusBadgeClass(run.status)}> {run.status}</span>
            <span className="grow run-task">{run.task}</span>
            <span className="sub">{formatDateTime(run.started_at)}</span>
          </div>
          {openRun === run.id && (
            <div className="col run-body" style={{ marginTop: 8 }}>
              {run.summary !== '' && <div className="sub run-summary">{run.summary}</div>}
              {steps.map((step, index) => (
                <details key={index} className="tool-chip run-step">
                  <summary>
                    {step.ok ? <Check size={13} color="var(--ok)" /> : <X size={13} color="var(--bad)" />} <b>{step.name}</b>{' '}
                    <span className="sub">{formatArgs(step.args)}</span>
                  </summary>
                  <pre>{step.result}</pre>
                </details>
              ))}
              <div>
                <button className="btn small repeat-task" onClick={() => props.onRepeat(run.task)}>
                  <RotateCw size={14} aria-hidden="true" />
                  {operatorText('repeat')}
                </button>
              </div>
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

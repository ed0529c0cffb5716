// The operator: a task in words for the agent of the back end, its live progress, the emergency
// stop and the history of runs. The agent's approvals come as tool confirmations of the main
// window, not through this screen.
import { useEffect, useState } from 'react';
import { capabilities } from '../../api/ollama';
import { operatorRun, operatorRuns, operatorStop } from '../../api/operator';
import type { OperatorRun } from '../../api/types';
import { ignore } from '../../bridge';
import { lookupText } from '../../i18n';
import { modelDisplayName } from '../../models/catalog';
import { setView, toastError, useApp } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { useEvent } from '../../ui/useEvent';
import { askConfirm } from '../../windows/main/dialogStore';
import { OperatorHistory } from './OperatorHistory';
import { ProgressPanel } from './ProgressPanel';
import { applyOperatorEvent, endsRun, idleProgress, startedProgress, toolCapableModels } from './operatorLogic';
import { exampleTasks, operatorText } from './texts';
import { Select } from '../../ui/Select';

function PermissionCard() {
  const allow = async () => {
    if (!(await askConfirm(operatorText('confirmTitle'), operatorText('confirmText')))) return;
    updateSettings({ allow_control: true, allow_screen: true }).catch(toastError);
  };
  return (
    <div className="card row operator-permission" style={{ borderColor: 'var(--warn)', marginTop: 14 }}>
      <span className="grow">{operatorText('permissionCard')}</span>
      <button className="btn small primary" onClick={allow}>
        {lookupText('allow')}
      </button>
    </div>
  );
}

export function OperatorScreen() {
  const settings = useSettings();
  const installed = useApp((app) => app.models);
  const [task, setTask] = useState('');
  const [model, setModel] = useState(() => String(settings.default_model));
  const [caps, setCaps] = useState<Record<string, string[]>>({});
  const [progress, setProgress] = useState(idleProgress);
  const [runs, setRuns] = useState<OperatorRun[]>([]);

  const reloadHistory = () => {
    operatorRuns().then(setRuns, ignore);
  };

  useEffect(() => {
    reloadHistory();
    let current = true;
    for (const { name } of installed) {
      capabilities(name).then((list) => {
        if (current) setCaps((known) => ({ ...known, [name]: list }));
      }, ignore);
    }
    return () => {
      current = false;
    };
  }, [installed]);

  useEvent('operator-event', (payload) => {
    setProgress((current) => applyOperatorEvent(current, payload));
    if (endsRun(payload)) reloadHistory();
  });

  const toolModels = toolCapableModels(
    installed.map((entry) => entry.name),
    caps,
  );
  const permitted = Boolean(settings.allow_control) && Boolean(settings.allow_screen);
  const { running } = progress;
  const canStart = permitted && task.trim() !== '' && toolModels.length > 0;

  const start = async () => {
    if (task.trim() === '') return;
    setProgress(startedProgress());
    try {
      await operatorRun(task, model);
    } catch (reason) {
      toastError(reason);
      setProgress((current) => ({ ...current, running: false }));
    }
  };

  const showExamples = !running && progress.plan.length === 0 && progress.actions.length === 0;

  return (
    <div className="view operator-screen">
      <h1>{lookupText('operator')}</h1>
      <div className="sub">{operatorText('subLine')}</div>
      {!permitted && <PermissionCard />}
      <div className="card col operator-task" style={{ marginTop: 14 }}>
        <textarea
          className="operator-task-text"
          rows={3}
          placeholder={operatorText('taskPlaceholder')}
          disabled={running}
          value={task}
          onChange={(event) => setTask(event.target.value)}
        />
        <div className="row">
          <Select
            className="operator-model"
            disabled={running}
            value={toolModels.length === 0 ? '' : model}
            onChange={(picked) => setModel(picked)}
          >
            {toolModels.length === 0 ? (
              <option value="">{operatorText('noToolModels')}</option>
            ) : (
              toolModels.map((tag) => (
                <option key={tag} value={tag}>
                  {modelDisplayName(tag, settings)}
                </option>
              ))
            )}
          </Select>
          <label className="switch confirm-all">
            <input
              type="checkbox"
              checked={Boolean(settings.operator_confirm_all)}
              onChange={(event) => updateSettings({ operator_confirm_all: event.target.checked }).catch(toastError)}
            />
            {operatorText('confirmAll')}
          </label>
          <span className="spacer grow" />
          {running ? (
            <button
              className="btn danger emergency-stop"
              style={{ borderColor: 'var(--bad)', color: 'var(--bad)' }}
              onClick={() => operatorStop().catch(toastError)}
            >
              {operatorText('emergencyStop')}
            </button>
          ) : (
            <button className="btn primary operator-start" disabled={!canStart} onClick={start}>
              {lookupText('start')}
            </button>
          )}
        </div>
        {toolModels.length === 0 && (
          <div className="req no-tool-model">
            {operatorText('needToolModel')}{' '}
            <a href="#" className="to-models" onClick={(event) => (event.preventDefault(), setView('models'))}>
              {lookupText('models') + ' →'}
            </a>
          </div>
        )}
        <div className="sub">{operatorText('hint')}</div>
      </div>
      {showExamples && (
        <div className="operator-examples" style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(220px, 1fr))', gap: 8, marginTop: 14 }}>
          {exampleTasks().map((example) => (
            <button key={example} className="btn example-task" onClick={() => setTask(example)}>
              {example}
            </button>
          ))}
        </div>
      )}
      {(progress.plan.length > 0 || progress.actions.length > 0) && (
        <ProgressPanel plan={progress.plan} marks={progress.marks} actions={progress.actions} />
      )}
      {progress.result !== '' && (
        <div className="card operator-result" style={{ marginTop: 10 }}>
          <b>{operatorText('outcome') + ':'}</b> {progress.result}
        </div>
      )}
      <OperatorHistory runs={runs} reload={reloadHistory} onRepeat={setTask} />
    </div>
  );
}

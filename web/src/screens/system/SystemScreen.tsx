// The computer's live load, the loaded models, the user's own PC controls, the error log with an
// analysis by the assistant, and the automation scenarios. The controls act for the user, so
// they need no permission switch; only a scenario run is confirmed here.
import { Pause, Plus, SkipBack, SkipForward, VolumeX } from 'lucide-react';
import { useEffect, useState } from 'react';
import { deleteScenario, listScenarios, runScenario, saveScenario } from '../../api/data';
import { hwInfo, sysStats } from '../../api/engines';
import { unload } from '../../api/ollama';
import { errorText } from '../../api/shared';
import { launch, media, screenOcr, screenshot, systemErrors, volume } from '../../api/pc';
import type { HardwareInfo, LiveStats, LoadedModel, Scenario } from '../../api/types';
import { ignore } from '../../bridge';
import { formatBytes, formatDuration, lookupText } from '../../i18n';
import { SHELL_NAME } from '../../i18n/platform';
import { modelDisplayName } from '../../models/catalog';
import { setApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { askConfirm, askText } from '../../windows/main/dialogStore';
import { GaugeTile } from './GaugeTile';
import { openChatWithPrompt } from './openChatWithPrompt';
import { ramPercent } from './samples';
import { useSystemSampling } from './useSystemSampling';
import { CopyButton } from '../../ui/CopyButton';
import { systemText } from './texts';

function diagnosisMessage(sample: LiveStats, log: string): string {
  const instruction = systemText('diagnoseInstruction');
  return `${instruction}\n\n${systemText('state')}: ${JSON.stringify(sample)}\n\n${systemText('log')}:\n${log}`;
}

function HardwareLine(props: { hw: HardwareInfo }) {
  const { hw } = props;
  return (
    <div className="sub hardware-line" style={{ marginBottom: 12 }}>
      {`${hw.cpu} · ${hw.threads} ${systemText('threads')} · ${hw.ram_gb} ГБ · ${hw.gpus.map((gpu) => gpu.name).join(', ')} · ${hw.os}`}
    </div>
  );
}

function Gauges(props: { sample: LiveStats | null; histories: ReturnType<typeof useSystemSampling>['histories'] }) {
  const { sample, histories } = props;
  const settings = useSettings();
  const percent = (value: number | null | undefined) => (value == null ? null : value);
  let gpuNote: string | undefined;
  if (settings.energy_saver) {
    gpuNote = systemText('disabledInPowerSaving');
  } else if (sample && sample.gpu === null && sample.gpu_checked) {
    gpuNote = systemText('noData');
  } else if (sample && sample.gpu === null) {
    gpuNote = systemText('dataWillAppearIn');
  }
  const vramTotal = sample?.vram_total_mb ?? 0;
  const vramUsed = sample?.vram_used_mb ?? 0;
  return (
    <div className="grid gauges">
      <GaugeTile
        label={systemText('cpu')}
        value={percent(sample?.cpu)}
        text={`${(sample?.cpu ?? 0).toFixed(0)}%`}
        history={histories.cpu}
      />
      <GaugeTile
        label={systemText('gpu')}
        value={percent(sample?.gpu)}
        text={`${(sample?.gpu ?? 0).toFixed(0)}%`}
        history={histories.gpu}
        note={gpuNote}
      />
      <GaugeTile
        label={systemText('ram')}
        value={sample ? ramPercent(sample) : null}
        text={sample ? `${sample.ram_used_gb} / ${sample.ram_total_gb} ГБ` : ''}
        history={histories.ram}
      />
      {sample && vramTotal !== 0 ? (
        <GaugeTile
          label="VRAM (NVIDIA)"
          value={(vramUsed / vramTotal) * 100}
          text={`${(vramUsed / 1024).toFixed(1)} / ${(vramTotal / 1024).toFixed(1)} ГБ`}
          history={[]}
        />
      ) : null}
    </div>
  );
}

function LoadedModels(props: { loaded: LoadedModel[] }) {
  const settings = useSettings();
  return (
    <>
      <h2>{systemText('loadedModels')}</h2>
      {props.loaded.length === 0 ? (
        <div className="sub no-loaded">
          {systemText('noModelsLoadedIdle') +
            ' ' +
            formatDuration(settings.energy_saver ? '30s' : String(settings.keep_alive)) +
            '.'}
        </div>
      ) : (
        props.loaded.map((model) => (
          <div key={model.name} className="card row loaded-model" style={{ marginBottom: 6 }}>
            <b className="grow">{modelDisplayName(model.name, settings)}</b>
            <span className="badge">{formatBytes(model.size)}</span>
            <span className="badge">{model.size_vram > 0 ? `${Math.round((model.size_vram / model.size) * 100)}% GPU` : 'CPU'}</span>
            <button className="btn small" onClick={() => unload(model.name).catch(ignore)}>
              {lookupText('unload')}
            </button>
          </div>
        ))
      )}
    </>
  );
}

export function SystemScreen() {
  const { sample, histories, loaded } = useSystemSampling();
  const [hw, setHw] = useState<HardwareInfo | null>(null);
  const [level, setLevel] = useState<number | null>(null);
  const [scenarios, setScenarios] = useState<Scenario[]>([]);
  const [output, setOutput] = useState('');
  const [busy, setBusy] = useState('');
  const [program, setProgram] = useState('');

  const reloadScenarios = () => listScenarios().then(setScenarios, ignore);

  useEffect(() => {
    hwInfo().then(setHw, ignore);
    volume(null, null).then((value) => setLevel(value ?? null), ignore);
    void reloadScenarios();
  }, []);

  const run = async (name: string, operation: () => Promise<string | void>) => {
    setBusy(name);
    try {
      const result = await operation();
      if (typeof result === 'string') setOutput(result);
    } catch (reason) {
      setOutput(`${lookupText('error')}: ${errorText(reason)}`);
    } finally {
      setBusy('');
    }
  };

  const setVolume = (next: number | null, mute: boolean | null) =>
    volume(next, mute).then((value) => setLevel(value ?? null), ignore);

  const launchProgram = () => {
    const name = program;
    if (name !== '') void run('launch', () => launch(name));
  };

  const diagnose = () =>
    run('diag', async () => {
      const log = await systemErrors(48);
      const state = await sysStats();
      await openChatWithPrompt(systemText('diagnostics'), diagnosisMessage(state, log), false);
    });

  const runScenarioCard = async (scenario: Scenario) => {
    const agreed = await askConfirm(`${lookupText('run')}: ${scenario.name}`, scenario.script);
    if (agreed) await run('scen', () => runScenario(scenario.id));
  };

  const editScenario = async (scenario: Scenario) => {
    const script = await askText(scenario.name, scenario.script, true);
    if (script === null) return;
    await saveScenario({ ...scenario, script }).catch(ignore);
    await reloadScenarios();
  };

  const removeScenario = async (scenario: Scenario) => {
    if (!(await askConfirm(lookupText('delete'), scenario.name, true))) return;
    await deleteScenario(scenario.id).catch(ignore);
    await reloadScenarios();
  };

  const newScenario = async () => {
    const name = await askText(systemText('scenarioName'));
    if (!name) return;
    const description = (await askText(systemText('description'))) ?? '';
    const script = await askText(SHELL_NAME, 'xdg-open ~\nxdg-open "https://example.com"', true);
    if (!script) return;
    await saveScenario({ id: 0, name, description, script }).catch(ignore);
    await reloadScenarios();
  };

  return (
    <div className="view system-screen">
      <h1>{lookupText('system')}</h1>
      {hw ? <HardwareLine hw={hw} /> : null}
      <Gauges sample={sample} histories={histories} />
      <LoadedModels loaded={loaded} />

      <h2>{systemText('pcControl')}</h2>
      <div className="grid pc-controls">
        <div className="card col volume-card">
          <div className="label volume-label">
            {systemText('volume')}: {level === null ? '—' : `${Math.round(level)}%`}
          </div>
          <input
            type="range"
            className="volume-slider"
            min={0}
            max={100}
            value={level === null ? 0 : Math.round(level)}
            onChange={(event) => void setVolume(Number(event.target.value), null)}
          />
          <div className="row">
            <button className="icon-btn mute" onClick={() => void setVolume(null, true)}>
              <VolumeX size={16} />
            </button>
            <button className="icon-btn previous" onClick={() => media('previous').catch(ignore)}>
              <SkipBack size={16} />
            </button>
            <button className="icon-btn play-pause" onClick={() => media('play_pause').catch(ignore)}>
              <Pause size={16} />
            </button>
            <button className="icon-btn next" onClick={() => media('next').catch(ignore)}>
              <SkipForward size={16} />
            </button>
          </div>
        </div>
        <div className="card col launch-card">
          <div className="label">{systemText('launchAppOrGame')}</div>
          <input
            className="launch-name"
            placeholder="Steam, Chrome, Блокнот…"
            value={program}
            onChange={(event) => setProgram(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') launchProgram();
            }}
          />
          <button className="btn small primary launch" disabled={program === ''} onClick={launchProgram}>
            {lookupText('run')}
          </button>
        </div>
        <div className="card col screen-card">
          <div className="label">{systemText('screen')}</div>
          <button
            className="btn small shot"
            onClick={() =>
              void run('shot', async () => systemText('saved') + (await screenshot()).path)
            }
          >
            {systemText('screenshot')}
          </button>
          <button className="btn small ocr" onClick={() => void run('ocr', () => screenOcr())}>
            {systemText('readTextOcr')}
          </button>
        </div>
        <div className="card col diag-card">
          <div className="label">{systemText('osDiagnostics')}</div>
          <button className="btn small errors" onClick={() => void run('err', () => systemErrors(24))}>
            {systemText('errors24h')}
          </button>
          <button className="btn small primary diagnose" disabled={busy !== ''} onClick={() => void diagnose()}>
            {'✦ ' + systemText('analyzeWithAi')}
          </button>
        </div>
      </div>
      {busy !== '' ? <div className="sub busy-line">…</div> : null}
      {output !== '' ? (
        <div className="output-panel" style={{ marginTop: 10 }}>
          <pre className="out">{output}</pre>
          <div className="row" style={{ marginTop: 6 }}>
            <CopyButton className="btn small copy-output" text={() => output} />
            <button className="btn small to-chat" onClick={() => setApp({ composerInsert: output, view: 'chat' })}>
              {'→ ' + systemText('toChat')}
            </button>
            <button className="btn small close-output" onClick={() => setOutput('')}>
              {lookupText('close')}
            </button>
          </div>
        </div>
      ) : null}

      <h2>{systemText('automationScenarios')}</h2>
      <div className="sub">
        {systemText('scenariosHint')}
      </div>
      <div className="grid scenarios" style={{ marginTop: 10 }}>
        {scenarios.map((scenario) => (
          <div key={scenario.id} className="card col scenario" data-id={scenario.id}>
            <b>{scenario.name}</b>
            <div className="sub">{scenario.description}</div>
            <pre className="out" style={{ maxHeight: 90 }}>
              {scenario.script}
            </pre>
            <div className="row">
              <button className="btn small primary run-scenario" onClick={() => void runScenarioCard(scenario)}>
                {lookupText('run')}
              </button>
              <button className="btn small edit-scenario" onClick={() => void editScenario(scenario)}>
                {lookupText('edit')}
              </button>
              <button className="btn small danger delete-scenario" onClick={() => void removeScenario(scenario)}>
                {lookupText('delete')}
              </button>
            </div>
          </div>
        ))}
        <button className="card new-scenario" onClick={() => void newScenario()}>
          <Plus size={15} aria-hidden="true" />
          {systemText('newScenario')}
        </button>
      </div>
      <div style={{ height: 30 }} />
    </div>
  );
}

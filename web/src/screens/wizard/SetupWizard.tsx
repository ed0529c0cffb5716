// The first run: language, a hardware check, permissions, the model server, a set of model
// families for this computer and the offline speech engine. Shown instead of the whole window
// body until Start.
import { useEffect, useState } from 'react';
import { hwInfo } from '../../api/engines';
import { errorText } from '../../api/shared';
import type { HardwareInfo } from '../../api/types';
import { familyById, installedNames, learnedVersion, type FamilyId } from '../../models/catalog';
import { compatibilityLines, memoryBudget, recommendedFamilies, recommendedVariant, variantFit } from '../../models/hardware';
import { getApp, refreshServer, toastError, useApp } from '../../stores/app';
import { featureVisible } from '../../stores/policy';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { useSpeechEngineState } from '../../voice';
import { askConfirm } from '../../windows/main/dialogStore';
import { ModelServerCard } from '../models/ModelServerCard';
import { pullModel } from '../models/pullModel';
import { pullPercent, usePullTracker } from '../models/PullTracker';
import { SHORTCUT_LINE } from '../settings/SettingsScreen';
import { initialSelection, offeredFamilies, startPatch, targetPatch, toggleSelection } from './plan';
import { Select } from '../../ui/Select';
import { wizardText, type WizardTextKey } from './texts';

const LAST_STEP = 5;
const SERVER_POLL_MS = 3000;
/** The bar of a download whose size is not known yet. */
const UNKNOWN_PERCENT = 2;

const HEADINGS: readonly WizardTextKey[] = [
  'headingWelcome',
  'headingCompatibility',
  'headingPrivacy',
  'headingEngine',
  'headingModels',
  'headingVoice',
];

const save = (patch: Record<string, unknown>) => void updateSettings(patch).catch(toastError);

type Hardware = { record: HardwareInfo } | { error: string } | null;

function Welcome() {
  const settings = useSettings();
  return (
    <>
      <div className="hero">
        <div className="orb" />
      </div>
      <p className="sub">
        {wizardText('aPersonalAiThat')}
      </p>
      <label className="field">
        <span className="label">Язык / Мова / Language</span>
        <Select className="wizard-language" value={String(settings.language)} onChange={(picked) => save({ language: picked })}>
          <option value="ru">Русский</option>
          <option value="uk">Українська</option>
          <option value="en">English</option>
        </Select>
      </label>
    </>
  );
}

const LEVEL_MARKS = { ok: ['✓', 'var(--ok)'], warn: ['⚠', 'var(--warn)'], fail: ['✕', 'var(--bad)'] } as const;

function Compatibility(props: { hardware: Hardware }) {
  const { hardware } = props;
  if (hardware === null) return <p className="sub">{wizardText('detectingHardware')}</p>;
  if ('error' in hardware) return <p className="err">{hardware.error}</p>;
  const hw = hardware.record;
  const lines = compatibilityLines(hw);
  const budget = memoryBudget(hw);
  const names = recommendedFamilies(hw).map((id) => (familyById(id)?.name ?? id).replace(/^Norvala /, ''));
  return (
    <>
      {lines.map((line) => (
        <div key={line.text} className="check-item" data-level={line.level}>
          <span style={{ color: LEVEL_MARKS[line.level][1] }}>{LEVEL_MARKS[line.level][0]}</span>
          <span>{line.text}</span>
        </div>
      ))}
      <div className="card budget">
        {wizardText('availableForModels')}: ~{budget.gb.toFixed(1)} ГБ (
        {budget.gpu ? wizardText('gpu') : wizardText('cpu')})
        <br />
        {wizardText('recommendedModels')}: <b>{names.join(', ')}</b>
      </div>
      {lines.some((line) => line.level === 'fail') ? (
        <p className="err">
          {wizardText('belowMinimumRequirementsIt')}
        </p>
      ) : null}
    </>
  );
}

const PERMISSIONS: { key: string; label: WizardTextKey; hint: WizardTextKey }[] = [
  { key: 'allow_internet', label: 'internetLabel', hint: 'internetHint' },
  { key: 'allow_files', label: 'filesLabel', hint: 'filesHint' },
  { key: 'allow_control', label: 'controlLabel', hint: 'controlHint' },
];

function Privacy() {
  const settings = useSettings();
  return (
    <>
      <p className="sub">
        {wizardText('allDataStaysOn')}
      </p>
      {PERMISSIONS.map((permission) => (
        <label key={permission.key} className="card switch permission" data-key={permission.key} style={{ marginBottom: 8 }}>
          <input type="checkbox" checked={settings[permission.key] === true} onChange={(event) => save({ [permission.key]: event.target.checked })} />
          <div>
            <b>{wizardText(permission.label)}</b>
            <div className="sub">{wizardText(permission.hint)}</div>
          </div>
        </label>
      ))}
    </>
  );
}

function ModelServer() {
  const status = useApp((app) => app.ollama);
  useEffect(() => {
    void refreshServer();
    const timer = setInterval(() => void refreshServer(), SERVER_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <>
      <p className="sub">
        {wizardText('ollamaRunsModelsLlama')}
      </p>
      {status?.running ? (
        <div className="card server-running">
          {'Ollama ' + (status.version ?? '') + ' ' + wizardText('isRunning')}
        </div>
      ) : (
        <ModelServerCard />
      )}
    </>
  );
}

interface FamiliesProps {
  hw: HardwareInfo | null;
  selection: FamilyId[];
  setSelection: (next: FamilyId[]) => void;
  /** Held by the wizard: the downloads of a click go on when the step is left. */
  downloading: boolean;
  setDownloading: (on: boolean) => void;
}

function Families(props: FamiliesProps) {
  const { hw, selection, setSelection, downloading, setDownloading } = props;
  const settings = useSettings();
  const running = useApp((app) => app.ollama?.running === true);
  const models = useApp((app) => app.models);
  const pulls = usePullTracker();
  const names = installedNames(models);
  const families = offeredFamilies(featureVisible);

  const download = async () => {
    setDownloading(true);
    try {
      for (const id of selection) {
        const family = familyById(id);
        const variant = family ? recommendedVariant(family, hw) : null;
        if (!variant || installedNames(getApp().models).has(variant.tag)) continue;
        await pullModel(variant.tag);
      }
      const patch = targetPatch(selection, hw);
      if (patch) await updateSettings(patch);
    } catch (reason) {
      toastError(reason);
    } finally {
      setDownloading(false);
    }
  };

  return (
    <>
      {!running ? (
        <p className="err server-first">{wizardText('startOllamaFirstPrevious')}</p>
      ) : null}
      <p className="sub">
        {wizardText('thisSetMatchesYour')}
      </p>
      {families.map((family) => {
        const variant = recommendedVariant(family, hw);
        if (!variant) return null;
        const installed = names.has(variant.tag);
        const progress = pulls[variant.tag];
        return (
          <label key={family.id} className="card switch family" data-family={family.id} style={{ marginBottom: 6 }}>
            <input
              type="checkbox"
              checked={installed || selection.includes(family.id)}
              disabled={installed}
              onChange={(event) => setSelection(toggleSelection(selection, family.id, event.target.checked))}
            />
            <ModelIcon id={family.id} size={16} />
            <div className="grow">
              <b>
                {family.name} {learnedVersion(family.id, settings)}
              </b>{' '}
              <span className="sub">
                · {variant.label} · {variant.sizeGb} ГБ
              </span>
              {progress ? (
                <div className="progress" style={{ marginTop: 6 }}>
                  <div style={{ width: `${pullPercent(progress, UNKNOWN_PERCENT)}%` }} />
                </div>
              ) : null}
            </div>
            {installed ? <span className="badge ok">✓</span> : null}
            {variantFit(variant, hw) !== 'ok' ? <span className="badge warn">{wizardText('heavy')}</span> : null}
          </label>
        );
      })}
      <button
        className="btn primary download-selected"
        disabled={!running || !settings.allow_internet || downloading || selection.length === 0}
        onClick={() => void download()}
      >
        {downloading ? wizardText('downloading') : wizardText('downloadSelected')}
      </button>
      {!settings.allow_internet ? (
        <div className="req">{wizardText('allowInternetOnThe')}</div>
      ) : null}
    </>
  );
}

function Voice() {
  const settings = useSettings();
  const speech = useSpeechEngineState(askConfirm);
  const ready = speech.status?.binary === true && speech.status.models.length > 0;
  return (
    <>
      <p className="sub">
        {wizardText('offlineSpeechRecognitionNorvala')}
      </p>
      {ready ? (
        <span className="badge ok">✓ whisper {speech.status?.models.join(', ')}</span>
      ) : (
        <button
          className="btn stt-install"
          disabled={speech.progress !== '' || !settings.allow_internet}
          onClick={() => void speech.install('base')}
        >
          {speech.progress || wizardText('installSpeechRecognition')}
        </button>
      )}
      <div className="card" style={{ marginTop: 14 }}>
        <b>{wizardText('allSet')}</b>
        <div className="sub">{SHORTCUT_LINE()}</div>
      </div>
    </>
  );
}

export function SetupWizard() {
  const [step, setStep] = useState(0);
  const [hardware, setHardware] = useState<Hardware>(null);
  const [selection, setSelection] = useState<FamilyId[]>([]);
  const [downloading, setDownloading] = useState(false);

  useEffect(() => {
    let gone = false;
    hwInfo().then(
      (record) => {
        if (gone) return;
        setHardware({ record });
        setSelection(initialSelection(record));
      },
      (reason) => {
        if (!gone) setHardware({ error: errorText(reason) });
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  const hw = hardware && 'record' in hardware ? hardware.record : null;
  const forward = () => setStep((current) => Math.min(LAST_STEP, current + 1));
  const start = () => save(startPatch(currentSettings(), getApp().models));

  return (
    <div className="wizard setup-wizard" data-step={step}>
      <div className="steps">
        {HEADINGS.map((heading, index) => (
          <div
            key={heading}
            className={index <= step ? 'step-mark lit' : 'step-mark'}
            style={{ flex: 1, height: 4, borderRadius: 4, background: index <= step ? 'var(--accent)' : 'var(--panel2)' }}
          />
        ))}
      </div>
      <h1 style={{ marginTop: 18 }}>{wizardText(HEADINGS[step])}</h1>
      {step === 0 && <Welcome />}
      {step === 1 && <Compatibility hardware={hardware} />}
      {step === 2 && <Privacy />}
      {step === 3 && <ModelServer />}
      {step === 4 && (
        <Families hw={hw} selection={selection} setSelection={setSelection} downloading={downloading} setDownloading={setDownloading} />
      )}
      {step === 5 && <Voice />}
      <div className="row wizard-nav" style={{ marginTop: 20 }}>
        {step >= 1 ? (
          <button className="btn back" onClick={() => setStep(step - 1)}>
            {'← ' + wizardText('back')}
          </button>
        ) : null}
        <div className="spacer grow" />
        {step >= 1 && step <= 4 ? (
          <button className="btn skip" onClick={forward}>
            {wizardText('skip')}
          </button>
        ) : null}
        {step < LAST_STEP ? (
          <button className="btn primary next" disabled={step === 1 && hardware === null} onClick={forward}>
            {wizardText('next') + ' →'}
          </button>
        ) : (
          <button className="btn primary start" onClick={start}>
            {wizardText('start') + ' ✦'}
          </button>
        )}
      </div>
    </div>
  );
}

// One model family of the catalog: its shown variant, whether it is installed, its fit to this
// PC, its download with pause and resume, and what can be done with it once installed.
import { useState } from 'react';
import { cancel, deleteModel } from '../../api/ollama';
import type { HardwareInfo } from '../../api/types';
import { formatBytes, lookupText, pickText } from '../../i18n';
import { makeBrandedModel } from '../../models/branded';
import { brandedTag, installedNames, learnedVersion, stripLatest, type ModelFamily } from '../../models/catalog';
import { variantFit, type Fit } from '../../models/hardware';
import { refreshServer, toastError, useApp } from '../../stores/app';
import { isPublished } from '../../stores/policy';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import type { SpeechEngineState } from '../../voice/speechEngine';
import { askConfirm } from '../../windows/main/dialogStore';
import { benchmarkModel } from './benchmarkModel';
import { familyCardValues } from './cardValues';
import { allowModelDownloads } from './internet';
import { downloadRow, pullPercent, type PullMap, type PullProgress } from './PullTracker';
import { pullModel } from './pullModel';
import { Select } from '../../ui/Select';
import { RotateCw } from 'lucide-react';
import { modelsText } from './texts';

const FIT_MARK: Record<Fit, string> = { ok: '✓', slow: '~', no: '✕' };

function fitBadge(fit: Fit) {
  if (fit === 'ok') return <span className="badge ok fit">{modelsText('fitsYourPc')}</span>;
  if (fit === 'slow') return <span className="badge warn fit">{modelsText('willBeSlow')}</span>;
  return <span className="badge bad fit">{modelsText('notEnoughMemory')}</span>;
}

function Progress({ row, progress, tag }: { row: NonNullable<ReturnType<typeof downloadRow>>; progress: PullProgress; tag: string }) {
  const stopped = row.stopped;
  const line = progress.status === 'cancelled' ? modelsText('paused') : row.line;
  return (
    <div className="col pull-progress">
      <div className="sub pull-status">
        {line}
        {row.bytes ? ` · ${formatBytes(row.bytes[0])} / ${formatBytes(row.bytes[1])}` : ''}
      </div>
      {row.bytes ? (
        <div className="progress">
          <div style={{ width: `${pullPercent(progress, 0)}%` }} />
        </div>
      ) : null}
      <div className="row">
        {stopped ? (
          <button className="btn small primary pull-resume" onClick={() => void pullModel(tag)}>
            {modelsText('resume')}
          </button>
        ) : (
          <button className="btn small pull-pause" onClick={() => void cancel('pull:' + tag).catch(toastError)}>
            {modelsText('pause')}
          </button>
        )}
      </div>
    </div>
  );
}

export interface FamilyCardProps {
  family: ModelFamily;
  hw: HardwareInfo | null;
  pulls: PullMap;
  speech: SpeechEngineState;
  recommended: boolean;
}

export function FamilyCard({ family, hw, pulls, speech, recommended }: FamilyCardProps) {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const running = useApp((app) => app.ollama?.running === true);
  const [testing, setTesting] = useState(false);
  const values = familyCardValues(family, { models, settings, speech: speech.status, hw });
  const { shown, installed, fit, tagInUse, isDefault, brandedInstalled } = values;
  const progress = pulls[shown.tag];
  const row = downloadRow(progress);
  const chat = family.engine === 'ollama' && !family.caps.includes('embed');
  const ollama = family.engine === 'ollama';
  const speed = settings.bench?.[shown.tag];

  const chooseVariant = async (tag: string) => {
    await updateSettings({ variants: { ...currentSettings().variants, [family.id]: tag } });
    if (!chat || !installedNames(models).has(stripLatest(tag))) return;
    await makeBrandedModel(family, tag).catch(toastError);
    await refreshServer();
  };

  const download = async () => {
    if (!(await allowModelDownloads())) return;
    if (family.engine === 'whisper') await speech.install(shown.tag);
    else await pullModel(shown.tag);
  };

  const remove = async () => {
    if (!(await askConfirm(lookupText('delete'), `${family.name} (${shown.tag})`, true))) return;
    await deleteModel(shown.tag).catch(toastError);
    if (stripLatest(currentSettings().brand_bases?.[family.id] ?? '') === stripLatest(shown.tag)) {
      await deleteModel(brandedTag(family.id)).catch(() => {});
    }
    if (isDefault) await updateSettings({ default_model: '' });
    await refreshServer();
  };

  const test = async () => {
    setTesting(true);
    await benchmarkModel(family.name, tagInUse, shown.tag);
    setTesting(false);
  };

  let actions;
  if (progress && row) {
    actions = <Progress row={row} progress={progress} tag={shown.tag} />;
  } else if (family.engine === 'whisper' && speech.progress) {
    actions = <div className="sub speech-progress">{speech.progress}</div>;
  } else if (installed) {
    actions = (
      <div className="row">
        {chat && !isDefault ? (
          <button
            className="btn small primary use-model"
            onClick={() => void updateSettings({ default_model: tagInUse, auto_route: false }).catch(toastError)}
          >
            {modelsText('use')}
          </button>
        ) : null}
        {chat ? (
          <button className="btn small test-model" disabled={testing} onClick={() => void test()}>
            {testing ? '…' : modelsText('test')}
          </button>
        ) : null}
        {ollama ? (
          <button
            className="btn small update-model"
            title={modelsText('pullNewerVersionIf')}
            onClick={() => void pullModel(shown.tag)}
          >
            <RotateCw size={14} aria-hidden="true" />
            {modelsText('update')}
          </button>
        ) : null}
        {ollama ? (
          <button className="btn small danger delete-model" onClick={() => void remove().catch(toastError)}>
            {lookupText('delete')}
          </button>
        ) : null}
        {family.engine === 'whisper' && settings.whisper_model !== shown.tag ? (
          <button
            className="btn small primary use-model"
            onClick={() => void updateSettings({ whisper_model: shown.tag }).catch(toastError)}
          >
            {modelsText('use')}
          </button>
        ) : null}
      </div>
    );
  } else {
    actions = (
      <div className="row">
        <button
          className="btn small primary download-model"
          disabled={(ollama && !running) || fit === 'no'}
          onClick={() => void download().catch(toastError)}
        >
          {lookupText('download')}
        </button>
      </div>
    );
  }

  return (
    <div className={`card lm-card family-card${installed ? ' installed' : ''}`} data-family={family.id}>
      <div className="lm-head">
        <ModelIcon id={family.id} glow={installed} />
        <div className="col" style={{ gap: 2 }}>
          <div className="row" style={{ gap: 6 }}>
            <span className="lm-name">{family.name}</span>
            <span className="lm-ver">{learnedVersion(family.id, settings)}</span>
            {!isPublished(family.id) ? <span className="badge warn">{modelsText('hidden')}</span> : null}
          </div>
          <div className="sub">{pickText(...family.desc)}</div>
        </div>
      </div>
      <div className="row badges" style={{ gap: 6 }}>
        {installed ? (
          <span className="badge ok installed-badge">{'✓ ' + modelsText('installed')}</span>
        ) : (
          <span className="badge installed-badge">{modelsText('notInstalled2')}</span>
        )}
        {isDefault ? <span className="badge accent default-badge">{lookupText('isDefault')}</span> : null}
        {brandedInstalled ? (
          <span
            className="badge accent branded-badge"
            title={modelsText('ownNorvalaModel')}
          >
            {brandedTag(family.id)}
          </span>
        ) : null}
        {recommended && !installed ? <span className="badge accent recommended-badge">{lookupText('recommended')}</span> : null}
        {fitBadge(fit)}
      </div>
      {family.variants.length > 1 ? (
        <Select className="variant-choice" value={shown.tag} onChange={(picked) => void chooseVariant(picked).catch(toastError)}>
          {family.variants.map((variant) => (
            <option key={variant.tag} value={variant.tag}>
              {`${variant.label} · ${variant.sizeGb} ГБ · ${FIT_MARK[variantFit(variant, hw)]}`}
            </option>
          ))}
        </Select>
      ) : null}
      <div className="lm-specs">
        <span>
          <span className="sub">{modelsText('size')}:</span> {shown.sizeGb} ГБ
        </span>
        <span>
          <span className="sub">RAM / VRAM:</span> {shown.ramGb} / {shown.vramGb || '—'} ГБ
        </span>
        <span className="speed">
          <span className="sub">{modelsText('speed')}:</span>{' '}
          {speed
            ? `${speed.tps} ${modelsText('tokensPerSecond')}`
            : family.engine === 'whisper'
              ? modelsText('offlineCpu')
              : modelsText('notMeasured')}
        </span>
        <span>
          <span className="sub">{modelsText('formats')}:</span> {family.formats.join(', ')}
        </span>
      </div>
      <div className="lm-src">
        {modelsText('license')}: {shown.license}
      </div>
      {actions}
    </div>
  );
}

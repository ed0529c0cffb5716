// Model self-improvement: the ratings given to answers, the rules each chat family learned from
// them, learning on demand, the fine-tuning dataset export, and models the user trained.
import { useEffect, useState } from 'react';
import { dialog } from '../../bridge';
import { exportDataset, feedbackClear, listFeedback } from '../../api/data';
import type { FeedbackRow } from '../../api/types';
import { makeBrandedModel } from '../../models/branded';
import { ChatFamilies, familyById, learnedEntry, learnedVersion, type FamilyId } from '../../models/catalog';
import { learnFromFeedback } from '../../models/learner';
import { showToast, toastError, useApp } from '../../stores/app';
import { featureVisible } from '../../stores/policy';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { askConfirm } from '../../windows/main/dialogStore';
import { SettingSwitch } from '../settings/SettingSwitch';
import { goodShareText, summarizeRatings, trainedCandidates } from './ratings';
import { Select } from '../../ui/Select';
import { ChevronDown, ChevronUp } from 'lucide-react';
import { modelsText } from './texts';

const TRAINED_TARGETS: FamilyId[] = ['bit', 'pulse', 'core', 'logic', 'cluster', 'script'];

export function TrainedModelsCard() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const candidates = trainedCandidates(models, settings);
  const [chosen, setChosen] = useState('');
  const [target, setTarget] = useState<FamilyId>('core');
  const [busy, setBusy] = useState(false);
  const model = candidates.includes(chosen) ? chosen : (candidates[0] ?? '');

  const assign = async () => {
    const family = familyById(target);
    if (!family || !model) return;
    setBusy(true);
    try {
      const current = currentSettings();
      await updateSettings({
        variants: { ...current.variants, [target]: model },
        trained: { ...current.trained, [target]: model },
      });
      await makeBrandedModel(family, model);
      showToast(
        family.name + modelsText('nowRunsYourTrained'),
      );
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card col trained-models">
      <b>{modelsText('yourTrainedModels')}</b>
      <div className="sub">
        {modelsText('trainAModelOn')}
      </div>
      {Object.entries(settings.trained ?? {}).map(([id, tag]) => (
        <div key={id} className="row trained-line">
          <ModelIcon id={id} size={12} />
          <span>
            {familyById(id)?.name ?? id}: {tag}
          </span>
        </div>
      ))}
      {candidates.length === 0 ? (
        <div className="sub">{modelsText('noImportedModelsYet')}</div>
      ) : (
        <div className="row">
          <Select className="trained-model" value={model} onChange={(picked) => setChosen(picked)}>
            {candidates.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </Select>
          <span>→</span>
          <Select className="trained-target" value={target} onChange={(picked) => setTarget(picked as FamilyId)}>
            {TRAINED_TARGETS.map((id) => (
              <option key={id} value={id}>
                {familyById(id)?.name}
              </option>
            ))}
          </Select>
          <button className="btn small primary assign-trained" disabled={busy} onClick={() => void assign()}>
            {modelsText('assign')}
          </button>
        </div>
      )}
    </div>
  );
}

export function LearningCard() {
  const settings = useSettings();
  const [ratings, setRatings] = useState<FeedbackRow[]>([]);
  const [learning, setLearning] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const summary = summarizeRatings(ratings, settings);
  const families = ChatFamilies.filter((family) => featureVisible(family.id));

  const reload = () => listFeedback().then(setRatings, () => {});

  useEffect(() => {
    void reload();
  }, []);

  const learn = async (id: FamilyId, name: string) => {
    setLearning(id);
    try {
      const version = await learnFromFeedback(id, true);
      showToast(
        version
          ? `${name}: ${modelsText('version')} ${version}`
          : modelsText('noNewRatings'),
      );
    } catch (reason) {
      toastError(reason);
    } finally {
      setLearning(null);
      await reload();
    }
  };

  const resetFamily = async (id: FamilyId, name: string) => {
    if (!(await askConfirm(modelsText('resetLearning'), name, true))) return;
    const learned = { ...currentSettings().learned };
    delete learned[id];
    await updateSettings({ learned }).catch(toastError);
  };

  const exportRatings = async () => {
    const path = await dialog().save({ defaultPath: 'norvala-dataset.jsonl', filters: [{ name: 'JSONL', extensions: ['jsonl'] }] });
    if (!path) return;
    try {
      const lines = await exportDataset(path);
      showToast(modelsText('exportedExamples') + lines);
    } catch (reason) {
      toastError(reason);
    }
  };

  const clearRatings = async () => {
    if (!(await askConfirm(modelsText('deleteAllRatings'), '', true))) return;
    try {
      await feedbackClear();
    } catch {
      return;
    }
    await reload();
  };

  return (
    <div className="card col learning-card" style={{ marginTop: 14 }}>
      <div className="row learning-head" style={{ cursor: 'pointer' }} onClick={() => setExpanded(!expanded)}>
        <ModelIcon id="auto" size={18} />
        <b>{modelsText('modelSelfImprovement')}</b>
        <span className="badge rating-total">
          {summary.total} {modelsText('ratings')}
        </span>
        {summary.total > 0 ? <span className="badge ok rating-good">{goodShareText(summary)}</span> : null}
        <div className="grow" />
        {expanded ? <ChevronUp size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
      </div>
      <div className="sub">
        {modelsText('rateAnswersWithThe')}
      </div>
      {expanded ? (
        <>
          <SettingSwitch settingKey="auto_learn" label={modelsText('learnAutomatically')} />
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))', gap: 10 }}>
            {families.map((family) => {
              const counts = summary.byFamily[family.id] ?? { total: 0, fresh: 0 };
              const entry = learnedEntry(family.id, settings);
              return (
                <div key={family.id} className="card col learn-family" data-family={family.id}>
                  <div className="row">
                    <ModelIcon id={family.id} size={15} glow={entry !== null} />
                    <b>
                      {family.name} {learnedVersion(family.id, settings)}
                    </b>
                    <span className="badge family-total">{counts.total}</span>
                    {counts.fresh > 0 ? <span className="badge accent family-fresh">+{counts.fresh}</span> : null}
                  </div>
                  {entry && entry.rules.length > 0 ? (
                    <ul className="sub" style={{ fontSize: '0.86em', margin: 0 }}>
                      {entry.rules.map((rule) => (
                        <li key={rule}>{rule}</li>
                      ))}
                    </ul>
                  ) : (
                    <div className="sub">{modelsText('noLearnedRulesYet')}</div>
                  )}
                  <div className="row">
                    <button
                      className="btn small primary learn-now"
                      disabled={counts.fresh === 0 || learning !== null}
                      onClick={() => void learn(family.id, family.name)}
                    >
                      {learning === family.id ? '…' : modelsText('learnNow')}
                    </button>
                    {entry ? (
                      <button className="btn small reset-learning" onClick={() => void resetFamily(family.id, family.name)}>
                        {modelsText('reset')}
                      </button>
                    ) : null}
                  </div>
                </div>
              );
            })}
          </div>
          <TrainedModelsCard />
          <div className="row">
            <button className="btn export-dataset" disabled={summary.good === 0} onClick={() => void exportRatings()}>
              {modelsText('exportFineTuningDataset')}
            </button>
            <button className="btn danger clear-ratings" disabled={summary.total === 0} onClick={() => void clearRatings()}>
              {modelsText('clearRatings')}
            </button>
          </div>
          <div className="sub">
            {modelsText('rulesChangeBehaviorStyle')}
          </div>
        </>
      ) : null}
    </div>
  );
}

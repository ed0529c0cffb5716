// Model self-improvement: the ratings given to answers, the rules each chat family learned from
// them, learning on demand, the fine-tuning dataset export, and models the user trained.
import { useEffect, useState } from 'react';
import { dialog } from '../../bridge';
import { exportDataset, feedbackClear, listFeedback } from '../../api/data';
import type { FeedbackRow } from '../../api/types';
import { pickText } from '../../i18n';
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
        family.name + pickText(' теперь работает на вашей обученной модели', ' тепер працює на вашій навченій моделі', ' now runs your trained model'),
      );
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card col trained-models">
      <b>{pickText('Свои обученные модели', 'Власні навчені моделі', 'Your trained models')}</b>
      <div className="sub">
        {pickText(
          'Обучите модель на своих данных (папка training в исходниках, бесплатно в Google Colab), импортируйте файл .gguf в «Модели» и назначьте её роли. Модель получит имя Norvala и правила из отзывов.',
          "Навчіть модель на своїх даних (тека training у вихідному коді, безкоштовно в Google Colab), імпортуйте файл .gguf у «Моделі» і призначте їй роль. Модель отримає ім'я Norvala і правила з відгуків.",
          'Train a model on your data (training folder, free in Google Colab), import the .gguf in Models and assign it to a role.',
        )}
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
        <div className="sub">{pickText('Импортированных моделей пока нет.', 'Імпортованих моделей поки немає.', 'No imported models yet.')}</div>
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
            {pickText('Назначить', 'Призначити', 'Assign')}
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
          ? `${name}: ${pickText('версия', 'версія', 'version')} ${version}`
          : pickText('Нет новых отзывов', 'Немає нових відгуків', 'No new ratings'),
      );
    } catch (reason) {
      toastError(reason);
    } finally {
      setLearning(null);
      await reload();
    }
  };

  const resetFamily = async (id: FamilyId, name: string) => {
    if (!(await askConfirm(pickText('Сбросить обучение?', 'Скинути навчання?', 'Reset learning?'), name, true))) return;
    const learned = { ...currentSettings().learned };
    delete learned[id];
    await updateSettings({ learned }).catch(toastError);
  };

  const exportRatings = async () => {
    const path = await dialog().save({ defaultPath: 'norvala-dataset.jsonl', filters: [{ name: 'JSONL', extensions: ['jsonl'] }] });
    if (!path) return;
    try {
      const lines = await exportDataset(path);
      showToast(pickText('Выгружено примеров: ', 'Вивантажено прикладів: ', 'Exported examples: ') + lines);
    } catch (reason) {
      toastError(reason);
    }
  };

  const clearRatings = async () => {
    if (!(await askConfirm(pickText('Удалить все отзывы?', 'Видалити всі відгуки?', 'Delete all ratings?'), '', true))) return;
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
        <b>{pickText('Самоулучшение моделей', 'Самопокращення моделей', 'Model self-improvement')}</b>
        <span className="badge rating-total">
          {summary.total} {pickText('отзывов', 'відгуків', 'ratings')}
        </span>
        {summary.total > 0 ? <span className="badge ok rating-good">{goodShareText(summary)}</span> : null}
        <div className="grow" />
        {expanded ? <ChevronUp size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
      </div>
      <div className="sub">
        {pickText(
          'Оценивайте ответы кнопками под сообщением. После 3 новых отзывов модель выводит из них правила, вшивает их в себя, и её версия растёт.',
          'Оцінюйте відповіді кнопками під повідомленням. Після 3 нових відгуків модель виводить із них правила, вбудовує їх у себе, і її версія зростає.',
          'Rate answers with the buttons under messages. After 3 new ratings the model derives rules, builds them in, and its version goes up.',
        )}
      </div>
      {expanded ? (
        <>
          <SettingSwitch settingKey="auto_learn" label={pickText('Обучаться автоматически', 'Навчатися автоматично', 'Learn automatically')} />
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
                    <div className="sub">{pickText('Пока нет выученных правил', 'Поки немає вивчених правил', 'No learned rules yet')}</div>
                  )}
                  <div className="row">
                    <button
                      className="btn small primary learn-now"
                      disabled={counts.fresh === 0 || learning !== null}
                      onClick={() => void learn(family.id, family.name)}
                    >
                      {learning === family.id ? '…' : pickText('Обучить сейчас', 'Навчити зараз', 'Learn now')}
                    </button>
                    {entry ? (
                      <button className="btn small reset-learning" onClick={() => void resetFamily(family.id, family.name)}>
                        {pickText('Сбросить', 'Скинути', 'Reset')}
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
              {pickText('Экспорт набора данных для дообучения (JSONL)', 'Експорт набору даних для донавчання (JSONL)', 'Export fine-tuning dataset (JSONL)')}
            </button>
            <button className="btn danger clear-ratings" disabled={summary.total === 0} onClick={() => void clearRatings()}>
              {pickText('Очистить отзывы', 'Очистити відгуки', 'Clear ratings')}
            </button>
          </div>
          <div className="sub">
            {pickText(
              'Правила меняют поведение модели (стиль, длину, точность, формат). Знания модели меняет только дообучение весов (LoRA) — для него и нужен экспорт: хорошие ответы в формате чата. Дообучение требует видеокарты NVIDIA.',
              'Правила змінюють поведінку моделі (стиль, довжину, точність, формат). Знання моделі змінює лише донавчання ваг (LoRA) — для нього й потрібен експорт: гарні відповіді у форматі чату. Донавчання потребує відеокарти NVIDIA.',
              "Rules change behavior (style, length, accuracy, format). Only weight fine-tuning (LoRA) changes knowledge — that's what the export is for. Fine-tuning needs an NVIDIA GPU.",
            )}
          </div>
        </>
      ) : null}
    </div>
  );
}

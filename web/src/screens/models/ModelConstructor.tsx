// "Your models": a model of the user's own made from an installed open model (name, icon,
// purpose, personality, instructions, sampling), sharing the base's weights.
import { useState } from 'react';
import { deleteModel, modelCreate } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { customModelFor, installedNames, modelDisplayName, ModelCatalog } from '../../models/catalog';
import { refreshServer, showToast, toastError, useApp } from '../../stores/app';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { askConfirm } from '../../windows/main/dialogStore';
import { constructorPrompt, customTag, isBuiltInTag } from './constructor';
import { Select } from '../../ui/Select';
import { modelsText } from './texts';

export const ModelIconChoices: readonly string[] = ['auto', ...ModelCatalog.map((family) => family.id)];

const CONTEXTS = [4096, 8192, 16384, 32768];
const EMBEDDING = /embed|bge-m3/;

interface Form {
  name: string;
  icon: string;
  desc: string;
  base: string;
  character: string;
  instructions: string;
  temperature: number;
  ctx: number;
}

const FRESH: Form = {
  name: '',
  icon: 'auto',
  desc: '',
  base: '',
  character: '',
  instructions: '',
  temperature: 0.7,
  ctx: 8192,
};

export function ModelConstructor() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const [form, setForm] = useState<Form>(FRESH);
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const bases = models
    .map((model) => model.name)
    .filter((name) => !EMBEDDING.test(name) && !customModelFor(name, settings));
  const base = form.base && bases.includes(form.base) ? form.base : (bases[0] ?? '');
  const tag = customTag(form.name);
  const names = installedNames(models);
  const change = (patch: Partial<Form>) => setForm((current) => ({ ...current, ...patch }));

  const create = async () => {
    const name = form.name.trim();
    if (!base || !name) return;
    if (isBuiltInTag(tag)) {
      showToast(modelsText('nameTakenByA'), true);
      return;
    }
    setCreating(true);
    try {
      await modelCreate(tag, base, constructorPrompt(form), { temperature: form.temperature, num_ctx: form.ctx });
      const others = (currentSettings().custom_models ?? []).filter((entry) => entry.tag !== tag);
      await updateSettings({ custom_models: [...others, { tag, name, icon: form.icon, desc: form.desc, base }] });
    } catch (reason) {
      toastError(reason);
      setCreating(false);
      return;
    }
    await refreshServer();
    showToast(modelsText('modelCreated') + name);
    setForm(FRESH);
    setOpen(false);
    setCreating(false);
  };

  const remove = async (entryTag: string, entryName: string) => {
    if (!(await askConfirm(lookupText('delete'), entryName, true))) return;
    await deleteModel(entryTag).catch(() => {});
    await updateSettings({ custom_models: (currentSettings().custom_models ?? []).filter((entry) => entry.tag !== entryTag) });
    await refreshServer();
  };

  return (
    <div className="col model-constructor">
      <div className="row">
        <h2 style={{ margin: 0 }}>{modelsText('yourModels')}</h2>
        <div className="grow" />
        <button className="btn small primary open-constructor" disabled={bases.length === 0} onClick={() => setOpen(!open)}>
          {'+ ' + modelsText('createModel')}
        </button>
      </div>
      <div className="sub">
        {modelsText('yourModelAnOpen')}
      </div>
      {open ? (
        <div className="card col constructor-form">
          <div className="row">
            <label className="field grow">
              <span className="label">{modelsText('name')}</span>
              <input className="custom-name" value={form.name} placeholder="Norvala Nova" onChange={(event) => change({ name: event.target.value })} />
            </label>
            <label className="field grow">
              <span className="label">{modelsText('baseModel')}</span>
              <Select className="custom-base" value={base} onChange={(picked) => change({ base: picked })}>
                {bases.map((name) => (
                  <option key={name} value={name}>
                    {modelDisplayName(name, settings)}
                  </option>
                ))}
              </Select>
            </label>
          </div>
          <div className="field">
            <span className="label">{modelsText('icon')}</span>
            <div className="row custom-icons" style={{ gap: 6 }}>
              {ModelIconChoices.map((id) => (
                <button
                  key={id}
                  type="button"
                  className="icon-btn custom-icon"
                  data-icon={id}
                  style={{ outline: form.icon === id ? '2px solid var(--accent)' : 'none', borderRadius: 8 }}
                  onClick={() => change({ icon: id })}
                >
                  <ModelIcon id={id} size={16} />
                </button>
              ))}
            </div>
          </div>
          <label className="field">
            <span className="label">{modelsText('whatItSFor')}</span>
            <input
              className="custom-desc"
              value={form.desc}
              placeholder={modelsText('studyHelper')}
              onChange={(event) => change({ desc: event.target.value })}
            />
          </label>
          <label className="field">
            <span className="label">{modelsText('personality')}</span>
            <input
              className="custom-character"
              value={form.character}
              placeholder={modelsText('friendlyExplainsSimply')}
              onChange={(event) => change({ character: event.target.value })}
            />
          </label>
          <label className="field">
            <span className="label">{modelsText('instructions')}</span>
            <textarea className="custom-instructions" rows={3} value={form.instructions} onChange={(event) => change({ instructions: event.target.value })} />
          </label>
          <div className="row">
            <label className="field grow">
              <span className="label">
                {modelsText('creativityTemperature')}: {form.temperature}
              </span>
              <input
                className="custom-temperature"
                type="range"
                min={0}
                max={1.5}
                step={0.1}
                value={form.temperature}
                onChange={(event) => change({ temperature: Number(event.target.value) })}
              />
            </label>
            <label className="field">
              <span className="label">{modelsText('context')}</span>
              <Select className="custom-ctx" value={form.ctx} onChange={(picked) => change({ ctx: Number(picked) })}>
                {CONTEXTS.map((ctx) => (
                  <option key={ctx} value={ctx}>
                    {ctx}
                  </option>
                ))}
              </Select>
            </label>
          </div>
          <div className="row">
            <span className="sub custom-tag-preview">Ollama: {tag}</span>
            <div className="grow" />
            <button className="btn cancel-constructor" onClick={() => setOpen(false)}>
              {lookupText('cancel')}
            </button>
            <button className="btn primary create-custom" disabled={creating || !form.name.trim()} onClick={() => void create()}>
              {creating ? '…' : modelsText('create')}
            </button>
          </div>
        </div>
      ) : null}
      <div className="grid custom-models" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(280px, 1fr))' }}>
        {(settings.custom_models ?? []).map((entry) => (
          <div key={entry.tag} className="card lm-card installed custom-model" data-tag={entry.tag}>
            <div className="lm-head">
              <ModelIcon id={entry.icon} />
              <div className="col" style={{ gap: 2 }}>
                <div className="row" style={{ gap: 6 }}>
                  <span className="lm-name">{entry.name}</span>
                  <span className="lm-ver">1.0</span>
                </div>
                <div className="sub">{entry.desc}</div>
              </div>
            </div>
            <div className="lm-src">
              {modelsText('base')}: {modelDisplayName(entry.base, settings)}
            </div>
            <div className="row">
              {names.has(entry.tag) ? (
                <button
                  className="btn small primary use-custom"
                  onClick={() => void updateSettings({ default_model: entry.tag, auto_route: false }).catch(toastError)}
                >
                  {modelsText('use')}
                </button>
              ) : (
                <span className="badge warn base-removed">{modelsText('baseRemoved')}</span>
              )}
              <button className="btn small danger delete-custom" onClick={() => void remove(entry.tag, entry.name).catch(toastError)}>
                {lookupText('delete')}
              </button>
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

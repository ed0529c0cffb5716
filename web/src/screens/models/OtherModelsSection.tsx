// Installed models that belong to no catalog family and are no user model: free tags and imports.
import { deleteModel } from '../../api/ollama';
import { formatBytes, lookupText } from '../../i18n';
import { customModelFor, identifyModel, stripLatest } from '../../models/catalog';
import { refreshServer, toastError, useApp } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { askConfirm } from '../../windows/main/dialogStore';
import { isCatalogTag } from './cardValues';
import { modelsText } from './texts';

async function removeOther(name: string): Promise<void> {
  if (!(await askConfirm(lookupText('delete'), name, true))) return;
  try {
    await deleteModel(name);
  } catch {
    return;
  }
  await refreshServer();
}

export function OtherModelsSection() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const others = models.filter(
    (model) =>
      !identifyModel(model.name, settings) && !customModelFor(model.name, settings) && !isCatalogTag(stripLatest(model.name)),
  );
  return (
    <>
      <h2>{modelsText('otherModels')}</h2>
      {others.map((model) => (
        <div key={model.name} className="card row other-model" data-name={model.name}>
          <b>{model.name}</b>
          <span className="badge">{formatBytes(model.size)}</span>
          {model.quantization ? <span className="badge">{model.quantization}</span> : null}
          <div className="grow" />
          <button
            className="btn small use-other"
            onClick={() => void updateSettings({ default_model: model.name, auto_route: false }).catch(toastError)}
          >
            {modelsText('use')}
          </button>
          <button className="btn small danger delete-other" onClick={() => void removeOther(model.name)}>
            {lookupText('delete')}
          </button>
        </div>
      ))}
    </>
  );
}

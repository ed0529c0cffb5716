// The models the model server holds in memory now, polled while the server runs and the screen
// is shown.
import { useEffect, useState } from 'react';
import { ollamaPs, unload } from '../../api/ollama';
import type { LoadedModel } from '../../api/types';
import { formatBytes, formatDuration, lookupText } from '../../i18n';
import { identifyModel, modelDisplayName } from '../../models/catalog';
import { useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { loadedShare } from './downloads';
import { modelsText } from './texts';

export const LOADED_POLL_MS = 3000;

export function LoadedModelsSection() {
  const running = useApp((app) => app.ollama?.running === true);
  const settings = useSettings();
  const [loaded, setLoaded] = useState<LoadedModel[]>([]);

  useEffect(() => {
    if (!running) return;
    let live = true;
    const poll = () =>
      ollamaPs().then(
        (reply) => {
          if (live) setLoaded(reply?.models ?? []);
        },
        () => {},
      );
    void poll();
    const timer = setInterval(() => void poll(), LOADED_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [running]);

  return (
    <>
      <h2>{modelsText('loadedNow')}</h2>
      {loaded.length === 0 ? (
        <div className="sub loaded-empty">
          {modelsText('nothingLoadedIdleModels')}{' '}
          {formatDuration(settings.energy_saver ? '30s' : String(settings.keep_alive))}.{' '}
          {modelsText('severalModelsCanRun')}
        </div>
      ) : (
        <div className="col loaded-list">
          {loaded.map((model) => {
            const family = identifyModel(model.name, settings)?.family;
            return (
              <div key={model.name} className="card row loaded-model" data-name={model.name}>
                {family ? <ModelIcon id={family.id} size={16} /> : null}
                <b>{modelDisplayName(model.name, settings)}</b>
                <span className="badge">{formatBytes(model.size)}</span>
                <span className="badge loaded-share">{loadedShare(model.size, model.size_vram)}</span>
                <div className="grow" />
                <button className="btn small unload-model" onClick={() => void unload(model.name).catch(() => {})}>
                  {lookupText('unload')}
                </button>
              </div>
            );
          })}
        </div>
      )}
    </>
  );
}

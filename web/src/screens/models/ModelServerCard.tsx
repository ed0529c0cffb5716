// Installs the local model server or starts an installed one; hidden while the server runs.
import { useState } from 'react';
import { ollamaStart } from '../../api/ollama';
import { installOllama } from '../../api/engines';
import type { EventPayloads } from '../../api/events';
import { lookupText } from '../../i18n';
import { refreshServer, toastError, useApp } from '../../stores/app';
import { currentSettings, updateSettings } from '../../stores/settings';
import { useEvent } from '../../ui/useEvent';
import { askConfirm } from '../../windows/main/dialogStore';
import { modelsText } from './texts';

const START_ATTEMPTS = 20;
const START_RETRY_MS = 1500;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

type DownloadProgress = EventPayloads['download-progress'];

async function allowDownloads(): Promise<boolean> {
  if (currentSettings().allow_internet) return true;
  const agreed = await askConfirm(
    modelsText('internetAccess'),
    modelsText('downloadingOllamaAbout1'),
  );
  if (agreed) await updateSettings({ allow_internet: true });
  return agreed;
}

export function ModelServerCard() {
  const status = useApp((app) => app.ollama);
  const [busy, setBusy] = useState('');
  const [progress, setProgress] = useState<DownloadProgress | null>(null);

  useEvent('download-progress', (event) => {
    if (event.what !== 'ollama') return;
    if (event.installing) setBusy(modelsText('installing'));
    else setProgress(event);
  });

  if (status?.running) return null;
  const installed = status?.installed === true;

  const start = async () => {
    setBusy('…');
    await ollamaStart().catch(toastError);
    setBusy('');
    await refreshServer();
  };

  const install = async () => {
    if (!(await allowDownloads())) return;
    setBusy(modelsText('downloading'));
    try {
      await installOllama();
      for (let attempt = 0; attempt < START_ATTEMPTS; attempt += 1) {
        if ((await refreshServer())?.running) break;
        await ollamaStart().catch(() => {});
        await pause(START_RETRY_MS);
      }
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy('');
      setProgress(null);
      await refreshServer();
    }
  };

  const total = progress?.total ?? 0;
  return (
    <div className="card col model-server-card" style={{ borderColor: 'var(--warn)' }}>
      <div className="row">
        <span className="dot" style={{ background: 'var(--bad)' }} />
        <b>
          {installed
            ? modelsText('ollamaEngineIsInstalled')
            : modelsText('ollamaEngineIsNot')}
        </b>
      </div>
      <div>
        <button
          className="btn primary server-action"
          disabled={busy !== ''}
          onClick={() => void (installed ? start() : install()).catch(toastError)}
        >
          {busy || (installed ? lookupText('start') : lookupText('install') + ' Ollama')}
        </button>
      </div>
      {total > 0 ? (
        <div className="progress">
          <div style={{ width: `${Math.min(100, ((progress?.completed ?? 0) / total) * 100)}%` }} />
        </div>
      ) : null}
    </div>
  );
}

// A download of any tag of the model server's library, and the import of a local GGUF file.
import { useState } from 'react';
import { dialog } from '../../bridge';
import { importGguf } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { refreshServer, showToast, toastError, useApp } from '../../stores/app';
import { useEvent } from '../../ui/useEvent';
import { askText } from '../../windows/main/dialogStore';
import { ggufNameSuggestion, importStatus } from './downloads';
import { pullModel } from './pullModel';
import { modelsText } from './texts';

async function chooseGguf(): Promise<string | null> {
  const chosen = await dialog().open({ filters: [{ name: 'GGUF', extensions: ['gguf'] }], multiple: false });
  if (typeof chosen === 'string') return chosen;
  if (Array.isArray(chosen) && chosen.length === 1) return chosen[0];
  return null;
}

export function CustomTagRow() {
  const running = useApp((app) => app.ollama?.running === true);
  const [tag, setTag] = useState('');
  const [status, setStatus] = useState('');

  useEvent('import-progress', (event) => setStatus(importStatus(event)));

  const download = () => {
    const name = tag.trim();
    setTag('');
    void pullModel(name);
  };

  const importFile = async () => {
    const path = await chooseGguf();
    if (!path) return;
    const name = await askText(modelsText('modelName'), ggufNameSuggestion(path));
    if (!name) return;
    setStatus('…');
    try {
      await importGguf(path, name);
      showToast(`${lookupText('done')}: ${name}`);
      await refreshServer();
    } catch (reason) {
      toastError(reason);
    } finally {
      setStatus('');
    }
  };

  return (
    <div className="row custom-tag-row">
      <input
        className="grow custom-tag"
        value={tag}
        placeholder={lookupText('customModel')}
        onChange={(event) => setTag(event.target.value)}
      />
      <button className="btn primary download-tag" disabled={!tag.trim() || !running} onClick={download}>
        {lookupText('download')}
      </button>
      <button
        className="btn import-gguf"
        disabled={!running || status !== ''}
        onClick={() => void importFile().catch(toastError)}
      >
        {status || lookupText('importGguf')}
      </button>
    </div>
  );
}

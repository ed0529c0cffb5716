// Installs the image engine with one model, or tells where an own model file goes.
import { useState } from 'react';
import { renderInstall } from '../../api/engines';
import { dialog } from '../../bridge';
import { lookupText } from '../../i18n';
import { showToast, toastError } from '../../stores/app';
import type { RenderStatusWatch } from './renderStatusWatch';
import { internetAllowed } from './studioActions';
import { studioText } from './texts';
import { Select } from '../../ui/Select';

type Backend = 'vulkan' | 'cpu';
type RenderModel = 'sd-turbo' | 'sd15';

const MODEL_FILTER = { name: 'Model', extensions: ['safetensors', 'gguf', 'ckpt'] };

export function RenderInstallCard({ watch }: { watch: RenderStatusWatch }) {
  const [backend, setBackend] = useState<Backend>('vulkan');
  const [model, setModel] = useState<RenderModel>('sd-turbo');

  const install = async () => {
    try {
      if (!(await internetAllowed())) return;
    } catch (reason) {
      toastError(reason);
      return;
    }
    watch.setLabel('…');
    try {
      await renderInstall(backend, model);
      showToast(studioText('renderInstalled'));
    } catch (reason) {
      toastError(reason);
    }
    watch.setLabel('');
    watch.refresh();
  };

  // Only names the folder: the user copies the file there.
  const ownModel = async () => {
    try {
      const chosen = await dialog().open({ filters: [MODEL_FILTER] });
      if (typeof chosen === 'string') showToast(studioText('copyInto') + (watch.status?.dir ?? ''));
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <div className="card col render-install">
      <b>{studioText('installHeading')}</b>
      <div className="sub">{studioText('installNote')}</div>
      <div className="row">
        <Select value={backend} onChange={(picked) => setBackend(picked as Backend)}>
          <option value="vulkan">Vulkan (GPU)</option>
          <option value="cpu">CPU (AVX2)</option>
        </Select>
        <Select value={model} onChange={(picked) => setModel(picked as RenderModel)}>
          <option value="sd-turbo">{'SD-Turbo — ' + studioText('turboNote') + ' · Stability AI Community License'}</option>
          <option value="sd15">{'Stable Diffusion 1.5 — ' + studioText('sd15Note') + ' · CreativeML OpenRAIL-M'}</option>
        </Select>
        <button className="btn primary" disabled={watch.label !== ''} onClick={install}>
          {watch.label || lookupText('install')}
        </button>
        <button className="btn" onClick={ownModel}>
          {studioText('ownModel')}
        </button>
      </div>
    </div>
  );
}

// The Upscale tab: a picture enlarged ×2 or ×4 by the upscaler, installed here when missing.
import { Save } from 'lucide-react';
import { useState } from 'react';
import { upscale, upscaleInstall } from '../../api/engines';
import { lookupText } from '../../i18n';
import { toastError } from '../../stores/app';
import { useRenderStatusWatch } from './renderStatusWatch';
import { internetAllowed, pickImage, saveResult } from './studioActions';
import { studioText } from './texts';
import { Select } from '../../ui/Select';

export function UpscalePanel() {
  const watch = useRenderStatusWatch();
  const [source, setSource] = useState('');
  const [result, setResult] = useState('');
  const [scale, setScale] = useState<2 | 4>(4);
  const [anime, setAnime] = useState(false);
  const [busy, setBusy] = useState(false);
  const ready = watch.status?.upscaler === true;

  const install = async () => {
    try {
      if (!(await internetAllowed())) return;
    } catch (reason) {
      toastError(reason);
      return;
    }
    watch.setLabel('…');
    await upscaleInstall().catch(toastError);
    watch.setLabel('');
    watch.refresh();
  };

  const choose = () =>
    pickImage().then((picture) => {
      if (picture === null) return;
      setSource(picture);
      setResult('');
    }, toastError);

  const run = async () => {
    setBusy(true);
    try {
      setResult((await upscale(source, scale, anime)).b64);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="col upscale-panel">
      {!ready && (
        <div className="card row">
          <span className="grow sub">{studioText('upscalerNote')}</span>
          <button className="btn primary" disabled={watch.label !== ''} onClick={install}>
            {watch.label || lookupText('install')}
          </button>
        </div>
      )}
      <div className="row">
        <button className="btn" onClick={choose}>
          {studioText('pickImage')}
        </button>
        <Select className="upscale-scale" value={scale} onChange={(picked) => setScale(Number(picked) as 2 | 4)}>
          <option value={2}>×2</option>
          <option value={4}>×4</option>
        </Select>
        <label className="switch">
          <input type="checkbox" checked={anime} onChange={(event) => setAnime(event.target.checked)} />
          {studioText('anime')}
        </label>
        <button className="btn primary upscale-run" disabled={!source || busy || !ready} onClick={run}>
          {busy ? '…' : '✦ ' + studioText('upscale')}
        </button>
        {result && (
          <button className="icon-btn upscale-save" title={lookupText('save')} onClick={() => saveResult(result, 'upscaled.png', 'png')}>
            <Save size={16} />
          </button>
        )}
      </div>
      <div className="upscale-pair">
        <div className="card studio-result">{source && <img className="result" src={'data:image/png;base64,' + source} alt="" />}</div>
        <div className="card studio-result">{result && <img className="result" src={'data:image/png;base64,' + result} alt="" />}</div>
      </div>
    </div>
  );
}

// All text on screen translated and drawn over the other windows by the back end.
import { useState } from 'react';
import { overlayHide, visionTranslateOverlay } from '../../api/vision';
import { showToast, toastError } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { TranslateLanguages } from '../translate/languages';
import { PermissionCard } from './VisionParts';
import { visionText } from './texts';
import { overlayTarget } from './visionLogic';
import { Select } from '../../ui/Select';

export function TranslateOverlayTab() {
  const settings = useSettings();
  const [target, setTarget] = useState(() => overlayTarget(String(settings.language)));
  const [working, setWorking] = useState(false);

  const translate = async () => {
    setWorking(true);
    try {
      showToast(visionText('translated') + (await visionTranslateOverlay(target)));
    } catch (reason) {
      toastError(reason);
    } finally {
      setWorking(false);
    }
  };

  return (
    <div className="translate-tab">
      <PermissionCard settingKey="allow_screen" text={visionText('translatePermission')} />
      <p className="sub" style={{ marginTop: 12 }}>
        {visionText('translateNote')}
      </p>
      <div className="row">
        <Select className="overlay-target" value={target} onChange={(picked) => setTarget(picked)}>
          {TranslateLanguages.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
        <button className="btn primary translate-screen" disabled={working || !settings.allow_screen} onClick={translate}>
          {working ? '…' : visionText('translateButton')}
        </button>
        <button className="btn remove-translation" onClick={() => overlayHide().catch(toastError)}>
          {visionText('removeTranslation')}
        </button>
      </div>
    </div>
  );
}

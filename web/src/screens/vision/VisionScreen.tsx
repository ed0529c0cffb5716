// Questions to a vision model about the screen, the webcam or a file, and the overlay's
// highlighting and translation. Each tab keeps its state only while it is the active one.
import { useEffect, useState } from 'react';
import { capabilities } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { modelDisplayName } from '../../models/catalog';
import { toastError, useApp } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { CameraTab } from './CameraTab';
import { MediaTab } from './MediaTab';
import { ScreenTab } from './ScreenTab';
import { TranslateOverlayTab } from './TranslateOverlayTab';
import { visionText } from './texts';
import { Select } from '../../ui/Select';

type VisionTab = 'screen' | 'camera' | 'media' | 'translate';

const TABS: { id: VisionTab; label: Parameters<typeof visionText>[0] }[] = [
  { id: 'screen', label: 'tabScreen' },
  { id: 'camera', label: 'tabCamera' },
  { id: 'media', label: 'tabMedia' },
  { id: 'translate', label: 'tabTranslate' },
];

const TAB_SCREENS = { screen: ScreenTab, camera: CameraTab, media: MediaTab, translate: TranslateOverlayTab };

function useVisionModels(): string[] {
  const installed = useApp((app) => app.models);
  const [models, setModels] = useState<string[]>([]);
  useEffect(() => {
    let current = true;
    const names = installed.map((model) => model.name);
    Promise.all(names.map((name) => capabilities(name).catch(() => [] as string[]))).then((caps) => {
      if (current) setModels(names.filter((_, index) => caps[index].includes('vision')));
    });
    return () => {
      current = false;
    };
  }, [installed]);
  return models;
}

export function VisionScreen() {
  const settings = useSettings();
  const models = useVisionModels();
  const [tab, setTab] = useState<VisionTab>('screen');
  const Tab = TAB_SCREENS[tab];

  return (
    <div className="view vision-screen">
      <h1>{lookupText('vision')}</h1>
      <div className="row sub" style={{ marginBottom: 12 }}>
        <span>{visionText('modelRow') + ':'}</span>
        <Select
          className="vision-model"
          value={String(settings.vision_model)}
          onChange={(picked) => updateSettings({ vision_model: picked }).catch(toastError)}
        >
          <option value="">{visionText('auto')}</option>
          {models.map((tag) => (
            <option key={tag} value={tag}>
              {modelDisplayName(tag, settings)}
            </option>
          ))}
        </Select>
        {models.length === 0 && <span className="req no-vision-model">{visionText('noVisionModel')}</span>}
      </div>
      <div className="tabs vision-tabs" style={{ marginBottom: 12 }}>
        {TABS.map((entry) => (
          <button key={entry.id} className={tab === entry.id ? 'active' : ''} onClick={() => setTab(entry.id)}>
            {visionText(entry.label)}
          </button>
        ))}
      </div>
      <Tab key={tab} />
    </div>
  );
}

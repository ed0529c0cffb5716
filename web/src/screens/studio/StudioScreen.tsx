// RO Zeraze: images from the image engine, upscaling, pixel art, and the 3D, animation and sound
// engines of the page. Nothing is kept between visits; a tab's form starts empty when it opens.
import { useState } from 'react';
import { lookupText } from '../../i18n';
import { featureVisible, usePolicy } from '../../stores/policy';
import { ModelIcon } from '../../ui/ModelIcon';
import { ImageForm } from './ImageForm';
import { MeshTab } from './MeshTab';
import { MotionTab } from './MotionTab';
import { SoundTab } from './SoundTab';
import { openingTab, visibleTabs, type StudioTabId } from './studioTabs';
import { studioText } from './texts';
import { UpscalePanel } from './UpscalePanel';

function TabBody({ tab }: { tab: StudioTabId }) {
  switch (tab) {
    case 'upscale':
      return <UpscalePanel />;
    case 'mesh':
      return <MeshTab />;
    case 'motion':
      return <MotionTab />;
    case 'audio':
      return <SoundTab />;
    default:
      return <ImageForm tab={tab} />;
  }
}

export function StudioScreen() {
  usePolicy();
  const tabs = visibleTabs(featureVisible);
  const [chosen, setChosen] = useState<StudioTabId | null>(null);
  const tab = tabs.some((entry) => entry.id === chosen) ? chosen : openingTab(tabs);

  return (
    <div className="view studio">
      <h1>{lookupText('studio')}</h1>
      <div className="sub">{studioText('subtitle')}</div>
      <div className="tabs studio-tabs">
        {tabs.map((entry) => (
          <button
            key={entry.id}
            data-tab={entry.id}
            className={entry.id === tab ? 'active' : ''}
            onClick={() => setChosen(entry.id)}
          >
            <ModelIcon id={entry.icon} size={12} />
            {studioText(entry.label)}
          </button>
        ))}
      </div>
      {/* The key makes every tab a fresh component: its form, subscriptions and preview go with it. */}
      {tab && <TabBody key={tab} tab={tab} />}
    </div>
  );
}

// The Models screen: the model server, the hardware, the orchestrator systems, the catalog's
// families, user models, what is loaded and installed besides, free downloads and imports.
import { useEffect, useState } from 'react';
import { hwInfo } from '../../api/engines';
import type { HardwareInfo } from '../../api/types';
import { ModelCatalog, type ModelFamily } from '../../models/catalog';
import { memoryBudget, recommendedFamilies } from '../../models/hardware';
import { refreshServer, toastError } from '../../stores/app';
import { featureVisible, usePolicy } from '../../stores/policy';
import { updateSettings, useSettings } from '../../stores/settings';
import { useSpeechEngineState } from '../../voice/speechEngine';
import { askConfirm } from '../../windows/main/dialogStore';
import { CloudCard } from './CloudCard';
import { CustomTagRow } from './CustomTagRow';
import { EngineCard } from './EngineCard';
import { FamilyCard } from './FamilyCard';
import { LearningCard } from './LearningCard';
import { LoadedModelsSection } from './LoadedModelsSection';
import { ModelConstructor } from './ModelConstructor';
import { ModelServerCard } from './ModelServerCard';
import { OtherDownloads } from './OtherDownloads';
import { OtherModelsSection } from './OtherModelsSection';
import { usePullTracker } from './PullTracker';
import { SystemCards } from './SystemCards';
import { modelsText } from './texts';

const GRID = { gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))', gap: 12, marginTop: 10 } as const;

function HardwareRow({ hw }: { hw: HardwareInfo }) {
  const settings = useSettings();
  const budget = memoryBudget(hw);
  const gpus = hw.gpus
    .filter((gpu) => gpu.dedicated)
    .map((gpu) => ` · ${gpu.name} ${(gpu.vram_mb / 1024).toFixed(0)} ГБ`)
    .join('');
  return (
    <div className="card row hardware-row">
      <span>
        {`${hw.cpu} · ${hw.ram_gb} ГБ RAM${gpus}`}
        <span className="sub">
          {` — ${modelsText('availableToModels')} ~${budget.gb.toFixed(0)} ГБ (${budget.gpu ? 'GPU' : 'CPU'})`}
        </span>
      </span>
      <div className="grow" />
      <label className="switch gpu-switch">
        <input
          type="checkbox"
          checked={!settings.cpu_only}
          onChange={(event) => void updateSettings({ cpu_only: !event.target.checked }).catch(toastError)}
        />
        <span> GPU</span>
      </label>
    </div>
  );
}

export function ModelsScreen() {
  usePolicy();
  const [hw, setHw] = useState<HardwareInfo | null>(null);
  const pulls = usePullTracker();
  const speech = useSpeechEngineState(askConfirm);

  useEffect(() => {
    let live = true;
    hwInfo().then(
      (reply) => {
        if (live) setHw(reply);
      },
      () => {},
    );
    void refreshServer();
    return () => {
      live = false;
    };
  }, []);

  const recommended = new Set<string>(hw ? recommendedFamilies(hw) : []);
  const card = (family: ModelFamily) =>
    family.engine === 'own' || family.engine === 'sd' ? (
      <EngineCard key={family.id} family={family} />
    ) : (
      <FamilyCard key={family.id} family={family} hw={hw} pulls={pulls} speech={speech} recommended={recommended.has(family.id)} />
    );
  const group = (name: ModelFamily['group']) =>
    ModelCatalog.filter((family) => family.group === name && featureVisible(family.id)).map(card);

  return (
    <div className="view models-screen">
      <h1>{modelsText('norvalaModels')}</h1>
      <div className="sub">
        {modelsText('norvalaModelsRunOn')}
      </div>
      <div className="col" style={{ marginTop: 14, gap: 12 }}>
        {featureVisible('cloud') ? <CloudCard /> : null}
        <ModelServerCard />
        {hw ? <HardwareRow hw={hw} /> : null}
      </div>
      <SystemCards hw={hw} />
      <LearningCard />
      <h2>{modelsText('coreModels')}</h2>
      <div className="grid family-grid" data-group="base" style={GRID}>
        {group('base')}
      </div>
      <h2>{modelsText('specializedModelsModules')}</h2>
      <div className="grid family-grid" data-group="special" style={GRID}>
        {group('special')}
      </div>
      {featureVisible('custom') ? <ModelConstructor /> : null}
      <LoadedModelsSection />
      <OtherModelsSection />
      <CustomTagRow />
      <OtherDownloads pulls={pulls} />
      <div style={{ height: 30 }} />
    </div>
  );
}

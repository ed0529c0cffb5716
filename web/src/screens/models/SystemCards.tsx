// The three orchestrator systems: which one answers, whether this PC has the memory and a brain
// model for each, and how many of its modules can run.
import type { HardwareInfo } from '../../api/types';
import { familyById, type ModelFamily } from '../../models/catalog';
import { moduleAvailability, OrchestratorSystems, type OrchestratorSystem } from '../../orchestrator/systems';
import { orchestratorText } from '../../orchestrator/texts';
import { toastError, useApp } from '../../stores/app';
import { featureVisible } from '../../stores/policy';
import { updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { brainDownload, memoryVerdict, shortName } from './cardValues';
import { systemTagFor } from '../../orchestrator/setup';
import { allowModelDownloads } from './internet';
import { pullModel } from './pullModel';
import { modelsText } from './texts';

const VERDICT_STYLE = { ok: 'ok', slow: 'warn', no: 'bad' } as const;

function SystemCard({ system, hw }: { system: OrchestratorSystem; hw: HardwareInfo | null }) {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const active = settings.system === system.id;
  const { brainOk, modules } = moduleAvailability(system, (id) => systemTagFor(id, models, settings));
  const verdict = memoryVerdict(system, hw);
  const download = brainOk ? null : brainDownload(system, hw);
  const brainNames = system.brain
    .map((id) => familyById(id))
    .filter((family): family is ModelFamily => family !== null)
    .map(shortName)
    .join(' / ');
  const connected = modules.filter((module) => module.ok !== false).length;

  const fetchBrain = async (tag: string) => {
    if (await allowModelDownloads()) await pullModel(tag);
  };

  return (
    <div
      className={`card col sys-card system-card${active ? ' active' : ''}`}
      data-system={system.id}
      style={active ? { borderColor: 'var(--accent)' } : undefined}
    >
      <div className="lm-head">
        <ModelIcon id={system.id} size={26} glow={active} active={active} />
        <div className="col" style={{ gap: 2 }}>
          <div className="row" style={{ gap: 6 }}>
            <span className="lm-name">{system.name}</span>
            <span className="lm-ver">{system.version}</span>
          </div>
          <div className="sub">{orchestratorText(system.desc)}</div>
        </div>
      </div>
      <div className="row badges" style={{ gap: 6 }}>
        {active ? <span className="badge accent active-badge">{'● ' + modelsText('active')}</span> : null}
        <span className={`badge ${VERDICT_STYLE[verdict]} memory-badge`}>
          {modelsText('ramFrom', { ram: system.minRamGb })}
        </span>
        {brainOk ? (
          <span className="badge ok brain-badge">{modelsText('ready')}</span>
        ) : (
          <span className="badge warn brain-badge">{modelsText('needsAModel')}</span>
        )}
        {system.features.map((feature) => (
          <span key={feature} className="badge">
            {feature}
          </span>
        ))}
      </div>
      <div className="lm-src modules-line">
        {`${modelsText('mainIntelligence')}: ${brainNames} · ${modelsText('modulesConnected')}: ${connected}/${modules.length}`}
      </div>
      <div className="row">
        {!active ? (
          <button
            className="btn small primary activate-system"
            onClick={() => void updateSettings({ system: system.id, auto_route: true }).catch(toastError)}
          >
            {modelsText('activate')}
          </button>
        ) : null}
        {download ? (
          <button className="btn small download-brain" onClick={() => void fetchBrain(download.variant.tag).catch(toastError)}>
            {`${shortName(download.family)} (${download.variant.sizeGb} ГБ)`}
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function SystemCards({ hw }: { hw: HardwareInfo | null }) {
  const systems = OrchestratorSystems.filter((system) => featureVisible('sys:' + system.id));
  return (
    <>
      <h2>{modelsText('unifiedSystems')}</h2>
      <div className="sub">
        {modelsText('theSystemDetectsThe')}
      </div>
      <div className="grid model-grid system-grid" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))', gap: 12, marginTop: 10 }}>
        {systems.map((system) => (
          <SystemCard key={system.id} system={system} hw={hw} />
        ))}
      </div>
    </>
  );
}

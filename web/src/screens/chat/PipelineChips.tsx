// The orchestrator's steps of one answer in a row: the system, then each module step.
import { Fragment } from 'react';
import { OrchestratorSystems } from '../../orchestrator/systems';
import { orchestratorText } from '../../orchestrator/texts';
import type { PipelineStep } from '../../stores/pipeline';
import { ModelIcon } from '../../ui/ModelIcon';
import { FamilyIds } from '../../models/familyIds';

const OWN_ICONS = new Set<string>(FamilyIds);

export function moduleIcon(module: string): string {
  if (OWN_ICONS.has(module)) return module;
  if (module === 'verify') return 'logic';
  if (module === 'test') return 'script';
  return 'auto';
}

const SUFFIX: Record<string, string> = { run: ' …', error: ' ✕', skip: ' –', done: '' };

export function PipelineChips(props: { steps: readonly PipelineStep[]; system: string; mode?: string; live: boolean }) {
  if (props.steps.length === 0) return null;
  const system = OrchestratorSystems.find((candidate) => candidate.id === props.system);
  return (
    <div className="pipeline">
      {system && (
        <span className="chip done" title={orchestratorText(system.desc)}>
          <ModelIcon id={system.id} size={11} active={props.live} /> {system.name.replace(/^Norvala /, '')}
          {props.mode ? ' · ' + props.mode : ''}
        </span>
      )}
      {props.steps.map((step, index) => (
        <Fragment key={index}>
          <span className="arrow">›</span>
          <span
            className={'chip ' + step.status}
            title={[step.model, step.detail].filter((part) => part).join(' · ')}
          >
            <ModelIcon id={moduleIcon(step.module)} size={11} active={step.status === 'run'} /> {step.title}
            {SUFFIX[step.status] ?? ''}
          </span>
        </Fragment>
      ))}
    </div>
  );
}

// The administrator's unpublished choices: what to publish and where the policy will live. They
// start from the applied policy and start again from it whenever its version changes.
import type { Policy } from '../../api/types';
import { ModelCatalog } from '../../models/catalog';
import { OrchestratorSystems } from '../../orchestrator/systems';
import { settingsText } from './texts';

export interface WorkingPolicy {
  /** The policy version these copies started from. */
  version: number;
  published: Record<string, boolean>;
  policyUrl: string;
}

export function workingFrom(policy: Policy): WorkingPolicy {
  return { version: policy.version, published: { ...(policy.published ?? {}) }, policyUrl: policy.policy_url ?? '' };
}

/** The same copies while the version holds; fresh ones from the policy once it moved. */
export function followPolicy(working: WorkingPolicy, policy: Policy): WorkingPolicy {
  return working.version === policy.version ? working : workingFrom(policy);
}

/** A key the map does not mention is published. */
export function publishedIn(published: Record<string, boolean>, key: string): boolean {
  return published[key] !== false;
}

export function setPublished(working: WorkingPolicy, key: string, on: boolean): WorkingPolicy {
  return { ...working, published: { ...working.published, [key]: on } };
}

export interface FeatureRow {
  key: string;
  name: string;
  icon: string;
}

export interface FeatureGroup {
  caption: string;
  rows: FeatureRow[];
}

/** The feature page: systems, core models, modules, features, in the interface language. */
export function featureGroups(): FeatureGroup[] {
  const family = (id: string, name: string): FeatureRow => ({ key: id, name, icon: id });
  return [
    {
      caption: settingsText('featureSystems'),
      rows: OrchestratorSystems.map((system) => ({ key: 'sys:' + system.id, name: system.name, icon: system.id })),
    },
    {
      caption: settingsText('featureCoreModels'),
      rows: ModelCatalog.filter((entry) => entry.group === 'base').map((entry) => family(entry.id, entry.name)),
    },
    {
      caption: settingsText('featureModules'),
      rows: ModelCatalog.filter((entry) => entry.group !== 'base').map((entry) => family(entry.id, entry.name)),
    },
    {
      caption: settingsText('featureFeatures'),
      rows: [
        { key: 'cloud', name: 'Norvala Cloud', icon: 'cluster' },
        { key: 'custom', name: settingsText('featureCustomModels'), icon: 'auto' },
        { key: 'code', name: settingsText('featureCodeMode'), icon: 'script' },
      ],
    },
  ];
}

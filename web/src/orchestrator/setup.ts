// The set-up of an orchestrator run: which system answers, in which mode and with which preset,
// the tag each family answers with, and the main model that writes the final answer.
import { familyById, identifyModel, installedTagFor, stripLatest, type FamilyId, type InstalledModel } from '../models/catalog';
import type { TaskClass } from '../models/router';
import { featureVisible } from '../stores/policy';
import { currentSettings, type Settings } from '../stores/settings';
import { isCloudReachable } from './runner';
import { OrchestratorSystems, type OrchestratorSystem } from './systems';

export const NO_MODELS_ERROR = 'Нет установленных моделей. Откройте «Модели» и скачайте рекомендованный набор.';

/** The tag the family answers with in a run: its cloud model while the cloud is usable, else its
 * installed model; none when the policy hides the family. */
export function systemTagFor(
  id: string,
  installed: readonly InstalledModel[],
  settings: Settings = currentSettings(),
): string | null {
  if (!featureVisible(id)) return null;
  const mapped = settings.cloud_map?.[id];
  if (settings.cloud_enabled && mapped && navigator.onLine && isCloudReachable()) return 'cloud:' + mapped;
  const family = familyById(id);
  if (family?.engine !== 'ollama') return null;
  return installedTagFor(family, installed, settings.variants?.[id]);
}

export interface FamilyPick {
  id: string;
  tag: string;
}

/** The first family of the list that has a tag (and whose tag `accept` takes, when given). */
export function firstFamily(
  ids: readonly string[],
  installed: readonly InstalledModel[],
  accept: (tag: string) => boolean = () => true,
  settings: Settings = currentSettings(),
): FamilyPick | null {
  for (const id of ids) {
    const tag = systemTagFor(id, installed, settings);
    if (tag && accept(tag)) return { id, tag };
  }
  return null;
}

/** The requested system when the policy shows it, else the first shown, else core. */
export function chooseSystem(requested: string): OrchestratorSystem {
  const visible = (system: OrchestratorSystem) => featureVisible('sys:' + system.id);
  return (
    OrchestratorSystems.find((system) => system.id === requested && visible(system)) ??
    OrchestratorSystems.find(visible) ??
    OrchestratorSystems[0]
  );
}

export function wordCount(text: string): number {
  return text.trim().split(/\s+/).length;
}

/** The mode a run takes when the user left it to the task. */
export function autoMode(taskClass: TaskClass, words: number): string {
  if (taskClass === 'control') return 'agent';
  if (taskClass === 'complex') return 'thinking';
  if (taskClass === 'quick' || words < 6) return 'instant';
  return 'balanced';
}

export interface OrchestratorPreset {
  think: boolean;
  num_ctx: number;
  options: Record<string, number>;
  max_rounds: number;
  tools: boolean;
  verify: boolean;
  /** Families preferred for the final answer before the system's own list. */
  brainPref: readonly FamilyId[] | null;
}

const MAX_CONTEXT = 32768;

/** The chat options of a mode under a system; an unknown mode runs as balanced. */
export function orchestratorPreset(
  mode: string,
  system: OrchestratorSystem,
  numCtx: number,
  settings: Settings = currentSettings(),
): OrchestratorPreset {
  const boost = (base: number) => Math.min(MAX_CONTEXT, Math.max(numCtx, base * system.ctxBoost));
  const plain = { options: {}, verify: false, brainPref: null, tools: true };
  switch (mode) {
    case 'instant':
      return {
        think: false,
        num_ctx: 4096,
        options: { num_predict: 512, temperature: 0.6 },
        max_rounds: 2,
        tools: false,
        verify: false,
        brainPref: ['pulse', 'bit', 'core'],
      };
    case 'thinking':
      return { ...plain, think: true, num_ctx: boost(8192), max_rounds: 6 };
    case 'deep':
      return {
        think: true,
        num_ctx: boost(16384),
        options: { num_predict: -1 },
        max_rounds: 8,
        tools: true,
        verify: true,
        brainPref: ['cluster', 'logic'],
      };
    case 'agent':
      return {
        ...plain,
        think: false,
        num_ctx: boost(8192),
        options: { temperature: 0.3 },
        max_rounds: settings.admin_unrestricted ? 60 : 15,
        brainPref: ['kernel', 'cluster', 'core'],
      };
    default:
      return { ...plain, think: false, num_ctx: boost(4096), max_rounds: 6 };
  }
}

const LAST_RESORT_BRAINS: readonly FamilyId[] = ['core', 'pulse', 'bit', 'logic', 'cluster'];

export function sameTag(a: string, b: string): boolean {
  return stripLatest(a) === stripLatest(b);
}

export interface BrainInput {
  preset: OrchestratorPreset;
  system: OrchestratorSystem;
  taskClass: TaskClass;
  installed: readonly InstalledModel[];
  toolTags: readonly string[];
}

/** The family and tag that write the final answer; null when no chat model is installed. */
export function chooseBrain(input: BrainInput, settings: Settings = currentSettings()): FamilyPick | null {
  const { preset, system, taskClass, installed, toolTags } = input;
  const first = (ids: readonly string[], accept?: (tag: string) => boolean) =>
    firstFamily(ids, installed, accept, settings);
  let brain = first([...(preset.brainPref ?? []), ...system.brain, ...LAST_RESORT_BRAINS]);
  if (taskClass === 'code' && !preset.brainPref) {
    brain = first(['script', ...system.brain]) ?? brain;
  }
  if (taskClass === 'control') {
    // The answer acts through tools, so only a model that can call them takes over.
    const callsTools = (tag: string) => tag.startsWith('cloud:') || toolTags.some((tool) => sameTag(tool, tag));
    brain = first(['kernel', ...system.brain], callsTools) ?? brain;
  }
  if (brain) return brain;
  const usable = installed
    .map((model) => (typeof model === 'string' ? model : model.name))
    .find((name) => !name.includes('embed') && !name.includes('bge-m3'));
  if (!usable) return null;
  return { id: identifyModel(usable, settings)?.family.id ?? 'core', tag: usable };
}

// The model picker's entries and button, and the active-model pill: what they show and what a
// choice saves.
import {
  customModelFor,
  identifyModel,
  installedNames,
  installedTagFor,
  learnedVersion,
  ModelCatalog,
  modelName,
  stripLatest,
  type InstalledModel,
} from '../../models/catalog';
import { AnswerModes, type Route } from '../../models/router';
import { OrchestratorSystems } from '../../orchestrator/systems';
import { orchestratorText } from '../../orchestrator/texts';
import type { Settings } from '../../stores/settings';
import { chatText } from './texts';

export interface PickerEntry {
  kind: 'system' | 'group' | 'cloud' | 'family' | 'custom' | 'other' | 'empty';
  /** `ModelIcon` id; "◦" entries and group titles have none. */
  icon: string | null;
  name: string;
  sub: string;
  marked: boolean;
  /** The settings a choice saves; null for entries that are not choices. */
  choose: Partial<Settings> | null;
}

const manualChoice = (tag: string): Partial<Settings> => ({ system: 'manual', auto_route: false, default_model: tag });

export function pickerEntries(
  settings: Settings,
  installed: readonly InstalledModel[],
  visible: (feature: string) => boolean,
): PickerEntry[] {
  const chosen = (tag: string) => !settings.auto_route && stripLatest(settings.default_model) === stripLatest(tag);
  const entries: PickerEntry[] = [];
  for (const system of OrchestratorSystems) {
    if (!visible('sys:' + system.id)) continue;
    entries.push({
      kind: 'system',
      icon: system.id,
      name: `${system.name} ${system.version}`,
      sub: orchestratorText(system.desc),
      marked: settings.system === system.id,
      choose: { system: system.id, auto_route: true },
    });
  }
  entries.push({
    kind: 'group',
    icon: null,
    name: chatText('singleModel'),
    sub: '',
    marked: false,
    choose: null,
  });
  if (settings.cloud_enabled) {
    for (const [id, name] of Object.entries(settings.cloud_map ?? {})) {
      const family = ModelCatalog.find((candidate) => candidate.id === id);
      if (!name || !family) continue;
      entries.push({
        kind: 'cloud',
        icon: family.id,
        name: family.name,
        sub: 'Norvala Cloud',
        marked: chosen('cloud:' + name),
        choose: manualChoice('cloud:' + name),
      });
    }
  }
  let local = 0;
  for (const family of ModelCatalog) {
    if (family.engine !== 'ollama' || family.caps.includes('embed') || !visible(family.id)) continue;
    const tag = installedTagFor(family, installed, settings.variants?.[family.id]);
    if (!tag) continue;
    local += 1;
    const variant = identifyModel(tag, settings)?.variant ?? family.variants[0];
    entries.push({
      kind: 'family',
      icon: family.id,
      name: `${family.name} ${learnedVersion(family.id, settings)}`,
      sub: variant.label,
      marked: chosen(tag),
      choose: manualChoice(tag),
    });
  }
  const names = installedNames(installed);
  for (const custom of settings.custom_models ?? []) {
    if (!names.has(stripLatest(custom.tag))) continue;
    local += 1;
    entries.push({
      kind: 'custom',
      icon: custom.icon,
      name: custom.name,
      sub: custom.desc || custom.base,
      marked: chosen(custom.tag),
      choose: manualChoice(custom.tag),
    });
  }
  for (const model of installed) {
    const name = modelName(model);
    if (identifyModel(name, settings) || name.includes('embed') || name.includes('bge-m3')) continue;
    if (customModelFor(name, settings)) continue;
    local += 1;
    entries.push({ kind: 'other', icon: null, name, sub: '', marked: chosen(name), choose: manualChoice(name) });
  }
  if (local === 0) {
    entries.push({ kind: 'empty', icon: null, name: '', sub: '', marked: false, choose: null });
  }
  return entries;
}

export interface ModelFace {
  icon: string;
  name: string;
}

/** The picker button's icon and label ("▾" and the no-model text are the caller's). */
export function pickerButton(settings: Settings): ModelFace | null {
  if (settings.system !== 'manual') {
    const system = OrchestratorSystems.find((candidate) => candidate.id === settings.system);
    return { icon: String(settings.system), name: system?.name ?? String(settings.system) };
  }
  const known = !settings.auto_route ? identifyModel(settings.default_model, settings) : null;
  const custom = customModelFor(settings.default_model, settings);
  const icon = known?.family.id ?? custom?.icon ?? 'core';
  if (known) {
    return { icon, name: `${known.family.name.replace(/^Norvala /, '')} ${learnedVersion(known.family.id, settings)}` };
  }
  const name = custom?.name ?? settings.default_model;
  return name ? { icon, name } : { icon, name: '' };
}

export interface PillValues extends ModelFace {
  explanation: string;
}

const modeName = (id: string) => {
  const mode = AnswerModes.find((candidate) => candidate.id === id);
  return mode ? mode.name : id;
};

/** `route`: the last single-model route, passed only while the chat streams or has messages. */
export function pillValues(settings: Settings, route: Route | null): PillValues {
  if (settings.system === 'manual' && route) {
    const known = identifyModel(route.model, settings);
    const custom = customModelFor(route.model, settings);
    return {
      icon: known?.family.id ?? custom?.icon ?? 'core',
      name: known ? `${known.family.name} ${learnedVersion(known.family.id, settings)}` : (custom?.name ?? route.model),
      explanation: (settings.auto_route ? `Auto · ${route.reason} · ` : '') + modeName(route.mode),
    };
  }
  if (settings.system === 'manual' && !settings.auto_route && settings.default_model) {
    const known = identifyModel(settings.default_model, settings);
    const custom = customModelFor(settings.default_model, settings);
    return {
      icon: known?.family.id ?? custom?.icon ?? 'core',
      name: known
        ? `${known.family.name} ${learnedVersion(known.family.id, settings)}`
        : (custom?.name ?? settings.default_model),
      explanation: known?.variant.label ?? custom?.desc ?? '',
    };
  }
  if (settings.system === 'manual') {
    return {
      icon: 'auto',
      name: 'Norvala Auto',
      explanation: chatText('modelChosenPerTask'),
    };
  }
  const system = OrchestratorSystems.find((candidate) => candidate.id === settings.system) ?? OrchestratorSystems[0];
  return { icon: system.id, name: `${system.name} ${system.version}`, explanation: orchestratorText(system.desc) };
}

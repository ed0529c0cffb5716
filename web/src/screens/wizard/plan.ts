// What the first-run wizard chooses: the families it offers and selects, the model it makes the
// default after the downloads, and what Start saves.
import type { HardwareInfo } from '../../api/types';
import { familyById, ModelCatalog, modelName, type FamilyId, type InstalledModel, type ModelFamily } from '../../models/catalog';
import { recommendedFamilies, recommendedVariant } from '../../models/hardware';
import type { Settings } from '../../stores/settings';

const EMBEDDING = /embed|bge-m3/;

/** The recommended families the model server runs (never the speech engine). */
export function initialSelection(hw: HardwareInfo): FamilyId[] {
  return recommendedFamilies(hw).filter((id) => familyById(id)?.engine === 'ollama');
}

/** The families offered for download, in catalog order. */
export function offeredFamilies(visible: (key: string) => boolean): ModelFamily[] {
  return ModelCatalog.filter((family) => family.engine === 'ollama' && visible(family.id));
}

export function toggleSelection(selection: readonly FamilyId[], id: FamilyId, on: boolean): FamilyId[] {
  const rest = selection.filter((entry) => entry !== id);
  return on ? [...rest, id] : rest;
}

/** The family that answers chats after the downloads: core, else pulse, else the first selected
 * one that is not the embedding family. */
export function downloadTarget(selection: readonly FamilyId[]): FamilyId | null {
  if (selection.includes('core')) return 'core';
  if (selection.includes('pulse')) return 'pulse';
  return selection.find((id) => id !== 'cache') ?? null;
}

/** The settings the download button saves at its end, or null when no chat family was chosen. */
export function targetPatch(selection: readonly FamilyId[], hw: HardwareInfo | null): Partial<Settings> | null {
  const target = downloadTarget(selection);
  const family = target ? familyById(target) : null;
  const variant = family ? recommendedVariant(family, hw) : null;
  return variant ? { default_model: variant.tag, auto_route: true } : null;
}

/** Start: the wizard is done, and a missing default model becomes the first installed chat model. */
export function startPatch(settings: Settings, installed: readonly InstalledModel[]): Partial<Settings> {
  if (settings.default_model) return { setup_done: true };
  const first = installed.map(modelName).find((name) => !EMBEDDING.test(name));
  return { setup_done: true, default_model: first ?? '' };
}

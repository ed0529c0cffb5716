// The language model that writes the descriptions of the 3D, animation and sound tabs.
import { familyById, installedTagFor, modelName, type FamilyId, type InstalledModel } from '../../models/catalog';
import type { Settings } from '../../stores/settingsDefaults';

export const MeshModelFamilies: readonly FamilyId[] = ['script', 'core', 'cluster', 'logic', 'pulse'];
export const MotionModelFamilies: readonly FamilyId[] = ['script', 'core', 'cluster', 'pulse'];
export const SoundModelFamilies = MotionModelFamilies;

type ModelSettings = Pick<Settings, 'cloud_enabled' | 'cloud_map' | 'variants'>;

/** The first family in order that has a cloud model or an installed tag, else the first installed
 * model that is not an embedding model; null when there is none. */
export function engineTabModel(
  families: readonly FamilyId[],
  settings: ModelSettings,
  installed: readonly InstalledModel[],
): string | null {
  for (const id of families) {
    const cloud = settings.cloud_map[id];
    if (settings.cloud_enabled && cloud) return 'cloud:' + cloud;
    const family = familyById(id);
    const tag = family ? installedTagFor(family, installed, settings.variants[id]) : null;
    if (tag) return tag;
  }
  const names = installed.map(modelName);
  return names.find((name) => !name.includes('embed') && !name.includes('bge-m3')) ?? null;
}

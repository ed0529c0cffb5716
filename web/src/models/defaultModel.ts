// The model that answers when no other is named: shared by the chat, Translate and the island,
// whose page loads none of the chat's modules.
import { familyById, installedTagFor, modelName, type InstalledModel } from './catalog';
import type { Settings } from '../stores/settings';

/** `default_model`, else the core family's installed tag, else the first installed chat model. */
export function defaultModelFor(settings: Settings, installed: readonly InstalledModel[]): string | null {
  if (settings.default_model) return settings.default_model;
  const core = familyById('core');
  const coreTag = core ? installedTagFor(core, installed, null) : null;
  if (coreTag) return coreTag;
  return installed.map(modelName).find((name) => !name.includes('embed') && !name.includes('bge-m3')) ?? null;
}

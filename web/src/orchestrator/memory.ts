// The model server's memory between the models of a run: before a model starts, the others
// make room for it under the system's policy.
import { sysStats } from '../api/engines';
import { ollamaPs, unload } from '../api/ollama';
import { identifyModel, type InstalledModel } from '../models/catalog';
import type { OrchestratorSystem } from './systems';

const UNKNOWN_MODEL_GB = 6;
const UNKNOWN_FREE_GB = 99;

export async function loadedModels(): Promise<string[]> {
  try {
    return (await ollamaPs()).models.map((model) => model.name);
  } catch {
    return [];
  }
}

/** Free RAM plus free video memory where the machine reports it, in GB. */
export async function freeMemoryGb(): Promise<number> {
  try {
    const stats = await sysStats();
    let free = stats.ram_total_gb - stats.ram_used_gb;
    if (stats.vram_total_mb != null) free += (stats.vram_total_mb - (stats.vram_used_mb ?? 0)) / 1024;
    return free;
  } catch {
    return UNKNOWN_FREE_GB;
  }
}

/** The memory the model needs once loaded, in GB. */
export function estimateModelGb(tag: string, installed: readonly InstalledModel[]): number {
  if (tag.startsWith('cloud:')) return 0;
  const own = installed.find((model) => typeof model !== 'string' && model.name === tag);
  if (own && typeof own !== 'string') return (own.size / 1e9) * 1.25;
  return identifyModel(tag)?.variant.ramGb ?? UNKNOWN_MODEL_GB;
}

/** Unloads the listed models one after another; a model that will not unload stays. */
export async function unloadModels(names: readonly string[]): Promise<void> {
  for (const name of names) await unload(name).catch(() => {});
}

/** Unloads every loaded model but `keep`, without holding up the caller. */
export function unloadAllBut(keep: string): void {
  void loadedModels().then((loaded) => unloadModels(loaded.filter((name) => name !== keep)));
}

/** Makes room for `tag` before it starts: "always" clears every other model, "ifNeeded" only
 * when the estimate does not fit, "never" leaves everything loaded. */
export async function prepareMemory(
  tag: string,
  keep: readonly string[],
  installed: readonly InstalledModel[],
  system: OrchestratorSystem,
): Promise<void> {
  if (tag.startsWith('cloud:') || system.unload === 'never') return;
  const loaded = await loadedModels();
  if (loaded.includes(tag)) return;
  // "always" clears whatever the figures say, so it does not ask for them.
  const clear = system.unload === 'always' || (await freeMemoryGb()) < estimateModelGb(tag, installed);
  if (clear) await unloadModels(loaded.filter((name) => !keep.includes(name)));
}


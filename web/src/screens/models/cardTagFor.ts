// The tag a family answers with in an orchestrator run, as the system cards count it: hidden
// families none, the cloud's mapped model while the cloud may answer, else the installed tag.
import type { InstalledModel } from '../../models/catalog';
import { familyById, installedTagFor, type FamilyId } from '../../models/catalog';
import { isCloudReachable } from '../../orchestrator/runner';
import { featureVisible } from '../../stores/policy';
import type { Settings } from '../../stores/settings';

export function cardTagFor(id: FamilyId, installed: readonly InstalledModel[], settings: Settings): string | null {
  if (!featureVisible(id)) return null;
  const mapped = settings.cloud_map?.[id];
  if (settings.cloud_enabled && mapped && navigator.onLine && isCloudReachable()) return 'cloud:' + mapped;
  const family = familyById(id);
  if (family?.engine !== 'ollama') return null;
  return installedTagFor(family, installed, settings.variants?.[id]);
}

// What each installed model can do, asked once per model name for the life of the page.
import { capabilities } from '../../api/ollama';

const cache = new Map<string, Promise<string[]>>();

export function modelCapabilities(model: string): Promise<string[]> {
  let entry = cache.get(model);
  if (!entry) {
    // A failed lookup stays cached as "nothing": the model is then neither seeing nor a tool user.
    entry = capabilities(model).catch(() => []);
    cache.set(model, entry);
  }
  return entry;
}

export async function capabilityTags(models: readonly string[]): Promise<{ visionTags: string[]; toolTags: string[] }> {
  const caps = await Promise.all(models.map(modelCapabilities));
  return {
    visionTags: models.filter((_, index) => caps[index].includes('vision')),
    toolTags: models.filter((_, index) => caps[index].includes('tools')),
  };
}

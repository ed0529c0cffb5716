// What a family card and a system card show, worked out from the catalog, the installed models,
// the settings and the hardware record. Recomputed on every render; nothing here is stored.
import type { HardwareInfo, OllamaModelInfo, SttStatus } from '../../api/types';
import {
  brandedTag,
  installedNames,
  installedTagFor,
  ModelCatalog,
  stripLatest,
  type ModelFamily,
  type ModelVariant,
} from '../../models/catalog';
import { memoryBudget, recommendedVariant, variantFit, type Fit } from '../../models/hardware';
import type { OrchestratorSystem } from '../../orchestrator/systems';
import type { Settings } from '../../stores/settings';

export interface FamilyCardValues {
  shown: ModelVariant;
  installed: boolean;
  fit: Fit;
  /** The tag chat, "Use" and "Test" act on: the branded model when it is built on the shown variant. */
  tagInUse: string;
  isDefault: boolean;
  /** A model named like the family's branded tag is on the model server. */
  brandedInstalled: boolean;
}

export interface CardInputs {
  models: readonly OllamaModelInfo[];
  settings: Settings;
  /** The speech recognizer's status; null until it arrives. */
  speech: SttStatus | null;
  hw: HardwareInfo | null;
}

function sameTag(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && stripLatest(a) === stripLatest(b);
}

function variantOf(family: ModelFamily, tag: string | null | undefined): ModelVariant | undefined {
  return tag ? family.variants.find((variant) => sameTag(variant.tag, tag)) : undefined;
}

/** The installed tag a card starts from when no variant is chosen. A branded model stands for the
 * base it was made from, so the card shows that base rather than a recommendation. */
function installedTag(family: ModelFamily, { models, settings, speech }: CardInputs): string | null {
  if (family.engine === 'whisper') {
    const speechModels = speech?.models ?? [];
    return family.variants.find((variant) => speechModels.includes(variant.tag))?.tag ?? null;
  }
  const tag = installedTagFor(family, models, settings.variants?.[family.id]);
  if (tag === brandedTag(family.id)) return settings.brand_bases?.[family.id] ?? null;
  return tag;
}

export function familyCardValues(family: ModelFamily, inputs: CardInputs): FamilyCardValues {
  const { models, settings, speech, hw } = inputs;
  const chosen = settings.variants?.[family.id];
  const shown =
    variantOf(family, chosen || installedTag(family, inputs)) ?? recommendedVariant(family, hw) ?? family.variants[0];
  const names = installedNames(models);
  const installed =
    family.engine === 'whisper'
      ? (speech?.models ?? []).includes(shown.tag) && speech?.binary === true
      : names.has(stripLatest(shown.tag));
  const branded = brandedTag(family.id);
  const brandedInstalled = family.engine === 'ollama' && names.has(branded);
  const tagInUse = brandedInstalled && sameTag(settings.brand_bases?.[family.id], shown.tag) ? branded : shown.tag;
  return {
    shown,
    installed,
    fit: variantFit(shown, hw),
    tagInUse,
    isDefault: sameTag(settings.default_model, tagInUse) || sameTag(settings.default_model, shown.tag),
    brandedInstalled,
  };
}

/** Whether the machine has the memory a system asks for; "ok" until the hardware is known. */
export function memoryVerdict(system: OrchestratorSystem, hw: HardwareInfo | null): Fit {
  if (!hw) return 'ok';
  const min = system.minRamGb;
  if (hw.ram_gb >= min || memoryBudget(hw).gb >= 0.6 * min) return 'ok';
  if (hw.ram_gb >= 0.6 * min) return 'slow';
  return 'no';
}

export interface BrainDownload {
  family: ModelFamily;
  variant: ModelVariant;
}

/** The model a system card offers when no brain family is installed: the first brain family with
 * a variant this machine can run, else the last one. */
export function brainDownload(system: OrchestratorSystem, hw: HardwareInfo | null): BrainDownload | null {
  const families = system.brain
    .map((id) => ModelCatalog.find((family) => family.id === id))
    .filter((family): family is ModelFamily => family !== undefined);
  for (const family of families) {
    const variant = recommendedVariant(family, hw);
    if (variant && variantFit(variant, hw) !== 'no') return { family, variant };
  }
  const last = families[families.length - 1];
  const variant = last ? recommendedVariant(last, hw) : null;
  return last && variant ? { family: last, variant } : null;
}

/** A catalog family's name as the system cards and the cloud roles show it. */
export function shortName(family: ModelFamily): string {
  return family.name.replace(/^Norvala /, '');
}

/** Every variant tag of the catalog, for telling catalog downloads from others. */
export function isCatalogTag(tag: string): boolean {
  const plain = stripLatest(tag);
  return ModelCatalog.some((family) => family.variants.some((variant) => variant.tag === plain));
}

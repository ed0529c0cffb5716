// The fourteen family ids in catalog order: the one list the catalog, the policy's feature keys and
// the agents' icons are built from. It imports nothing, so stores and screens can read it without
// pulling in the catalog.
export const FamilyIds = [
  'bit',
  'pulse',
  'core',
  'logic',
  'cluster',
  'script',
  'pixel',
  'render',
  'wave',
  'kernel',
  'cache',
  'mesh',
  'motion',
  'audio',
] as const;

export type FamilyId = (typeof FamilyIds)[number];

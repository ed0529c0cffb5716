// Whether the administrator key is present, the applied administrator policy, and which features
// the pages show.
import {
  adminImportKey,
  adminRemoveKey,
  adminStatus,
  policyApply,
  policyCurrent,
  policyExport,
  policyFetch,
  policyPublish,
} from '../api/policy';
import type { Policy } from '../api/types';
import { FamilyIds } from '../models/familyIds';
import { createStore, useStoreValue } from './store';

export interface PolicyState {
  admin: boolean;
  policy: Policy;
}

/** The keys a policy can hide. */
export const FeatureKeys = [
  'sys:core',
  'sys:fusion',
  'sys:singularity',
  ...FamilyIds,
  'cloud',
  'custom',
  'code',
] as const;

const store = createStore<PolicyState>({
  admin: false,
  policy: { published: {}, version: 0, policy_url: '' },
});

function update(patch: Partial<PolicyState>): void {
  store.set({ ...store.get(), ...patch });
}

export async function loadPolicy(): Promise<void> {
  const admin = await adminStatus().then(
    (present) => present === true,
    () => false,
  );
  const policy = await policyCurrent().then(
    (current) => current,
    () => store.get().policy,
  );
  update({ admin, policy });
  policyFetch().then(
    (fetched) => {
      if (fetched != null) update({ policy: fetched });
    },
    () => {},
  );
}

export function usePolicy(): PolicyState {
  return useStoreValue(store, (state) => state);
}

export function isAdmin(): boolean {
  return store.get().admin;
}

/** A key the policy does not mention is published. */
export function isPublished(key: string): boolean {
  return store.get().policy.published?.[key] !== false;
}

export function featureVisible(key: string): boolean {
  return isAdmin() || isPublished(key);
}

export async function publishPolicy(published: Record<string, boolean>, policyUrl: string): Promise<void> {
  await policyPublish(published, policyUrl);
  update({ policy: await policyCurrent() });
}

export async function importAdminKey(path: string): Promise<void> {
  await adminImportKey(path);
  await loadPolicy();
}

export async function removeAdminKey(): Promise<void> {
  await adminRemoveKey();
  await loadPolicy();
}

/** `text` is the policy file's content; text that is not JSON fails before any call. */
export async function applyPolicy(text: string): Promise<void> {
  const signed: unknown = JSON.parse(text);
  update({ policy: await policyApply(signed) });
}

export function exportPolicy(path: string): Promise<null> {
  return policyExport(path);
}

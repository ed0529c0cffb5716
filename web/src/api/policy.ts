// Administrator key and signed policy commands; only the policy store calls them.
import { invoke } from '../bridge';
import type { Policy } from './types';

export const adminStatus = () => invoke<boolean>('admin_status');
export const adminImportKey = (path: string) => invoke<null>('admin_import_key', { path });
export const adminRemoveKey = () => invoke<null>('admin_remove_key');
export const policyCurrent = () => invoke<Policy>('policy_current');
export const policyPublish = (published: Record<string, boolean>, policyUrl: string) =>
  invoke<unknown>('policy_publish', { published, policyUrl });
export const policyApply = (signed: unknown) => invoke<Policy>('policy_apply', { signed });
export const policyExport = (path: string) => invoke<null>('policy_export', { path });
export const policyFetch = () => invoke<Policy | null>('policy_fetch');

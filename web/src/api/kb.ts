// The knowledge base: files added as searchable chunks, their sources, and the search.
import { invoke } from '../bridge';
import type { KbHit, KbSource } from './types';

export const kbAdd = (paths: string[]) => invoke<number>('kb_add_files', { paths });
export const kbSources = () => invoke<KbSource[]>('kb_sources');
export const kbRemove = (source: string) => invoke<null>('kb_remove', { source });
export const kbSearch = (query: string) => invoke<KbHit[]>('kb_search', { query });

// Assistant tools and workspace: confirmations, files, documents, knowledge base.
import { invoke } from '../bridge';
import type { ExtractedDocument, KbHit, KbSource } from './types';

export const toolConfirm = (id: string, approved: boolean) =>
  invoke<null>('tool_confirm', { id, approved });
export const saveB64 = (path: string, b64: string) => invoke<null>('cmd_save_b64', { path, b64 });
export const saveText = (path: string, content: string) =>
  invoke<null>('cmd_save_text', { path, content });
export const outputDir = (kind: string) => invoke<string>('output_dir', { kind });
export const extractDocument = (path: string) =>
  invoke<ExtractedDocument>('extract_document', { path });

export const kbAdd = (paths: string[]) => invoke<number>('kb_add_files', { paths });
export const kbSources = () => invoke<KbSource[]>('kb_sources');
export const kbRemove = (source: string) => invoke<null>('kb_remove', { source });
export const kbSearch = (query: string) => invoke<KbHit[]>('kb_search', { query });

// Assistant tools and workspace: confirmations, files, documents.
import { invoke } from '../bridge';
import type { ExtractedDocument } from './types';

export const toolConfirm = (id: string, approved: boolean) =>
  invoke<null>('tool_confirm', { id, approved });
export const saveB64 = (path: string, b64: string) => invoke<null>('cmd_save_b64', { path, b64 });
export const saveText = (path: string, content: string) =>
  invoke<null>('cmd_save_text', { path, content });
export const outputDir = (kind: string) => invoke<string>('output_dir', { kind });
export const extractDocument = (path: string) =>
  invoke<ExtractedDocument>('extract_document', { path });
